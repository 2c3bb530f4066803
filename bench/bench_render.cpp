// The effect buffer in each render style, each of its stages on its own, and composite plus pack
// into each host format, on a grown pattern of about 25 000 nodes at 1920×1080, with the thread
// counts of bench_threads.h.

#include <benchmark/benchmark.h>

#include <algorithm>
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
#include "render/debug_render.h"
#include "render/loop_fill.h"
#include "render/render_scratch.h"
#include "render/ridge_shading.h"
#include "render/stroke_render.h"
#include "render/trail_stamp.h"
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
    BenchThreads lent(state, 1);
    EngineParams params = s.params;
    params.renderStyle = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    RenderScratch scratch;  // kept from call to call, as the engine keeps its own
    renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect, scratch,
                       lent.runner());
    for (auto _ : state) {
        renderEffectBuffer(params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect, scratch,
                           lent.runner());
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

// Each stage of the effect on its own: 0 the stroke's tiles (clearing them too, as style 1
// does), 1 the fill's rows (clearing them, as style 2 does), 2 one sub-step's trail stamp, 3 the
// ridge rows, 4 the debug view's tiles.
void RenderStage1080p(benchmark::State& state) {
    const Scene& s = scene();
    BenchThreads lent(state, 1);
    ParallelRunner& runner = lent.runner();
    const int stage = static_cast<int>(state.range(0));
    const EngineParams& params = s.params;
    std::vector<float> effect(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    RenderScratch scratch;
    const auto run = [&] {
        switch (stage) {
            case 0:
                drawStroke(params, s.nodes, std::max(0.5f * params.lineWidth, 0.35f), kWidth, kHeight, effect, scratch,
                           runner, true);
                break;
            case 1: fillClosedLoops(params, s.nodes, s.source, kWidth, kHeight, effect, scratch, runner, true); break;
            case 2:
                stampSubStepIntoTrail(params, s.nodes, kWidth, kHeight, 0.55f, trailWidth, trailHeight, trail, scratch,
                                      runner);
                break;
            case 3: shadeTrailRidges(params, trail, kWidth, kHeight, effect, runner); break;
            default: drawNodeDebugView(params, s.nodes, kWidth, kHeight, effect, scratch, runner, true); break;
        }
    };
    stampSubStepIntoTrail(params, s.nodes, kWidth, kHeight, 0.55f, trailWidth, trailHeight, trail, scratch, runner);
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(effect.data());
        benchmark::DoNotOptimize(trail.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RenderStage1080p)
    ->ArgNames({"stage", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        argsWithThreadCounts(b, {{0}, {1}, {2}, {3}, {4}});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void CompositePack1080p(benchmark::State& state) {
    const Scene& s = scene();
    BenchThreads lent(state, 1);
    const int format = static_cast<int>(state.range(0));
    std::vector<float> effect;
    std::vector<float> trail;
    int trailWidth = 0;
    int trailHeight = 0;
    RenderScratch scratch;
    renderEffectBuffer(s.params, s.nodes, s.source, kWidth, kHeight, trailWidth, trailHeight, trail, effect, scratch,
                       lent.runner());
    const int rowBytes = kWidth * pixelBytesForFormat(format);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * kHeight);
    const OutputBufferView view{out.data(), kWidth, kHeight, rowBytes, format};
    for (auto _ : state) {
        compositeAndPackOutput(s.params, s.source, effect, kWidth, kHeight, view, scratch, lent.runner());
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
