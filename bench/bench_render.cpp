// The effect buffer in each render style, and composite plus pack into each host format, on a
// grown pattern of about 25 000 nodes at 1920×1080.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "bench_threads.h"
#include "engine/curlweave_engine.h"
#include "base/engine_params.h"
#include "base/node_record.h"
#include "fields/layer_unpack.h"
#include "render/composite.h"
#include "render/effect_render.h"
#include "render/render_scratch.h"
#include "scenario/grown_pattern.h"

namespace curlweave::bench {
namespace {

struct Scene {
    EngineParams params;
    std::vector<NodeRecord> nodes;
    std::vector<float> source;
};

// The shared grown pattern: about 25 000 nodes grown in a disc of the frame, grown once per
// process. The stateless mode never settles, so growth runs on to the node budget.
const Scene& scene() {
    static const Scene s = [] {
        Scene out;
        out.params.simulationMode = 2;
        out.params.maxNodes = 100000;  // growth, not the budget, decides the size
        out.params.nearl = 3.0f;
        CurlweaveEngine engine;
        scenario::setDiscDomain(engine, kWidth, kHeight);
        scenario::growPattern(engine, out.params, kWidth, kHeight, 25000, true);
        engine.compactNodes();
        out.nodes = engine.nodes;
        std::fprintf(stderr, "grown pattern: %zu nodes\n", out.nodes.size());
        const HostLayer layer = makeHostLayer(kPixelFormat8);
        unpackLayerToRGBA(layer.view, kWidth, kHeight, out.source);
        return out;
    }();
    return s;
}

void RenderStyle1080p(benchmark::State& state) {
    const Scene& s = scene();
    BenchThreads lent(state, 1);  // for the renderer once it takes a runner
    EngineParams params = s.params;
    params.renderStyle = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    RenderScratch scratch;  // kept from call to call, as the engine keeps its own
    renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect, scratch);
    for (auto _ : state) {
        renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect,
                           scratch);
        benchmark::DoNotOptimize(effect.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(s.nodes.size());
}
BENCHMARK(RenderStyle1080p)
    ->ArgNames({"style", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        argsWithThreadCounts(b, {{1}, {2}, {3}, {4}});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CompositePack1080p(benchmark::State& state) {
    const Scene& s = scene();
    BenchThreads lent(state, 1);  // for compositing once it takes a runner
    const int format = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    RenderScratch scratch;
    renderEffectBuffer(s.params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect, scratch);
    const int rowBytes = kWidth * pixelBytesForFormat(format);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * kHeight);
    const OutputBufferView view{out.data(), kWidth, kHeight, rowBytes, format};
    for (auto _ : state) {
        compositeAndPackOutput(s.params, s.source, effect, kWidth, kHeight, view, scratch);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CompositePack1080p)
    ->ArgNames({"format", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        argsWithThreadCounts(b, {{0}, {1}, {2}});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
