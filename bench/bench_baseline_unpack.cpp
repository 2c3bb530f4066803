// The floor every benchmark reports against, and layer unpacking for each host format.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_lent_threads.h"
#include "bench_support.h"
#include "fields/layer_unpack.h"

namespace curlweave::bench {
namespace {

void BaselineCopyFloatRGBA1080p(benchmark::State& state) {
    const size_t floats = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<float> src(floats, 0.5f);
    std::vector<float> dst(floats, 0.0f);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(floats * sizeof(float)));
}
BENCHMARK(BaselineCopyFloatRGBA1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): host pixel format; range(1): threads.
void UnpackLayer1080p(benchmark::State& state) {
    const HostLayer layer = makeHostLayer(static_cast<int>(state.range(0)));
    std::vector<float> target;
    ParallelRunner runner;
    runner.lend(lentBenchThreads(static_cast<int>(state.range(1))));
    unpackLayerToRGBA(layer.view, kWidth, kHeight, target, runner);  // steady state: target already sized
    for (auto _ : state) {
        unpackLayerToRGBA(layer.view, kWidth, kHeight, target, runner);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(UnpackLayer1080p)
    ->ArgNames({"format", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
