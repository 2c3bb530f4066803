// Advecting the accumulated trail by the collider's flow, once per simulated frame in the trail
// style.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "engine/curlweave_engine.h"

namespace curlweave::bench {
namespace {

void TrailAdvection1080p(benchmark::State& state) {
    CurlweaveEngine engine;
    EngineParams params;
    params.renderStyle = 3;
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    engine.trailWidth = kWidth;
    engine.trailHeight = kHeight;
    engine.trail.resize(pixels * 4);
    // The values repeat every 251 floats, a length not divisible by 4, so each channel varies from
    // pixel to pixel, between 0 and 250/251.
    for (size_t i = 0; i < engine.trail.size(); ++i) engine.trail[i] = static_cast<float>(i % 251) / 251.0f;
    const bool withFlow = state.range(0) != 0;
    // Filled for both arguments, so the two runs differ only in the withFlow flag.
    engine.flowField.assign(pixels * 2, 0.0f);
    for (size_t i = 0; i < pixels; ++i) {
        engine.flowField[i * 2] = 3.3f;
        engine.flowField[i * 2 + 1] = -1.7f;
    }
    // Set-up stays outside the timing. The trail isn't reset, so each pass starts from what the
    // last one left.
    for (auto _ : state) {
        engine.advectNodesAndTrail(params, kWidth, kHeight, withFlow);
        benchmark::DoNotOptimize(engine.trail.data());
    }
}
BENCHMARK(TrailAdvection1080p)->ArgName("flow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
