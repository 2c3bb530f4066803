// The floor every benchmark reports against, and layer unpacking for each host format.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "bench_threads.h"
#include "fields/layer_unpack.h"

namespace curlweave::bench {
namespace {

// The same copy the closing table times around every benchmark, as a benchmark of its own.
void BaselineCopyFloatRGBA1080p(benchmark::State& state) {
    BaselineCopy copy;
    for (auto _ : state) copy.copyOnce();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(copy.bytes()));
}
BENCHMARK(BaselineCopyFloatRGBA1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): host pixel format; range(1): threads.
void UnpackLayer1080p(benchmark::State& state) {
    const HostLayer layer = makeHostLayer(static_cast<int>(state.range(0)));
    std::vector<float> target;
    BenchThreads lent(state, 1);
    ParallelRunner& runner = lent.runner();
    unpackLayerToRGBA(layer.view, kWidth, kHeight, target, runner);  // steady state: target already sized
    for (auto _ : state) {
        unpackLayerToRGBA(layer.view, kWidth, kHeight, target, runner);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(UnpackLayer1080p)
    ->ArgNames({"format", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { argsWithThreadCounts(b, {{0}, {1}, {2}}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
