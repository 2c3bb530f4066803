// Whole frames at 1920×1080 with default parameters: the fresh start at frame 0, a
// continuation frame of a grown pattern and an exact hit (scrub back), each beside its stages
// timed separately on the same state, so that the table reads as a breakdown: unpack, fields,
// simulation (or the cache copy for a hit), render, composite.
//
// Two scenes (the first argument): 0 is the realistic collider, whose domain holds about
// 5 000 nodes at the default far length once grown full; 1 has no collider, so the whole frame
// is the domain and the pattern reaches the default node budget of 25 000. The second argument
// is the number of threads lent to the engine (bench_threads.h); the stage functions that do not
// take a runner yet run on one thread whatever it says.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "bench_threads.h"
#include "engine/alpha_domain.h"
#include "engine/collider_field_memo.h"
#include "engine/curlweave_engine.h"
#include "engine/frame_schedule.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "fields/layer_unpack.h"
#include "render/composite.h"
#include "render/effect_render.h"
#include "render/render_scratch.h"
#include "scenario/collider_scenes.h"
#include "scenario/grown_pattern.h"

namespace curlweave::bench {
namespace {

constexpr int kFrame = 40;  // the continuation frame; the grown state stands for frame 39

struct FrameScene {
    HostLayer source = makeHostLayer(kPixelFormat8);  // opaque
    scenario::HostLayerImage colliderImage;
    const LayerBufferView* collider = nullptr;  // null: the source stands in, the whole frame is the domain
    LayerBufferView colliderView;
    std::vector<uint8_t> outputBytes = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4);
    OutputBufferView output{outputBytes.data(), kWidth, kHeight, kWidth * 4, kPixelFormat8};
    EngineParams params;
    uint64_t hash = params.computeStructuralHash();
    FrameStepBudget budget = computeFrameStepBudget(params);
    bool useAlphaDomain = false;
    CurlweaveEngine engine;
    std::vector<NodeRecord> grown;  // the pattern after frame kFrame − 1
    int growthSubSteps = 0;

    explicit FrameScene(bool withCollider) {
        if (withCollider) {
            colliderImage = scenario::packRGBAToHostLayer(scenario::makeRealisticCollider(kWidth, kHeight), kWidth,
                                                          kHeight, kPixelFormat8);
            colliderView = colliderImage.view();
            collider = &colliderView;
        }
        evaluate(0);  // builds the fields
        useAlphaDomain = decideAlphaDomain(params, engine.colliderRGBA, kWidth, kHeight);
        // In the temporal mode old parts of a pattern freeze and growth all but stops; under the
        // stateless rules the pattern fills its domain in about a thousand sub-steps. The frames
        // measured run with the defaults.
        EngineParams growth = params;
        growth.simulationMode = 2;
        EngineDiagnostics diag;
        for (int step = params.baseSteps;
             step < 3000 && scenario::countActiveNodes(engine) < params.maxNodes - 500; step += 10) {
            engine.advanceSubSteps(growth, kWidth, kHeight, step, 10, useAlphaDomain, 0.55f, diag);
            growthSubSteps = step + 10 - params.baseSteps;
        }
        grown = engine.nodes;
        engine.cache.invalidateAll();
    }

    bool evaluate(int frame, const HostThreads& threads = HostThreads{}) {
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) * params.frameDuration;
        const LayerBufferView* prev = collider != nullptr ? collider : &source.view;
        return engine.evaluateFrame(params, source.view, prev, collider, output, nullptr, nullptr, threads);
    }

    // The engine as it stands after frame kFrame − 1, ready to continue.
    void restoreGrown() {
        engine.nodes = grown;
        engine.lastEvaluatedFrame = kFrame - 1;
        engine.lastStructuralHash = hash;
    }

    const LayerBufferView& colliderInput() const { return collider != nullptr ? *collider : source.view; }
};

FrameScene& scene(int which) {
    static std::unique_ptr<FrameScene> scenes[2];  // built on first use, kept for the run
    if (!scenes[which]) scenes[which] = std::make_unique<FrameScene>(which == 0);
    return *scenes[which];
}

void nodeCounter(benchmark::State& state, const CurlweaveEngine& engine) {
    state.counters["nodes"] = scenario::countActiveNodes(engine);
}

void sceneArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scene", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
    argsWithThreadCounts(b, {{0}, {1}});
}

// ---- whole frames -------------------------------------------------------------------------

void FrameFreshStart(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    const BenchThreads lent(state, 1);
    s.params.frameIndex = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<CurlweaveEngine>();
        state.ResumeTiming();
        engine->evaluateFrame(s.params, s.source.view, nullptr, s.collider, s.output, nullptr, nullptr, lent.threads());
        state.PauseTiming();
        nodeCounter(state, *engine);
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FrameFreshStart)->Apply(sceneArgs)->Iterations(3);

void FrameContinuation(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    const BenchThreads lent(state, 1);
    s.evaluate(kFrame - 1);  // the collider image and fields of this scene are in place
    for (auto _ : state) {
        state.PauseTiming();
        s.restoreGrown();
        state.ResumeTiming();
        s.evaluate(kFrame, lent.threads());
    }
    nodeCounter(state, s.engine);
    state.counters["grownBySubSteps"] = s.growthSubSteps;
}
BENCHMARK(FrameContinuation)->Apply(sceneArgs);

// Playback under a moving collider: every frame brings a new collider image (two phases of
// the realistic collider, alternately), so the field is rebuilt and the flow estimated.
void FrameContinuationMovingCollider(benchmark::State& state) {
    FrameScene& s = scene(0);
    const BenchThreads lent(state, 0);
    const scenario::HostLayerImage moved = scenario::packRGBAToHostLayer(
        scenario::makeRealisticCollider(kWidth, kHeight, 0.05f), kWidth, kHeight, kPixelFormat8);
    const LayerBufferView views[2] = {s.colliderView, moved.view()};
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.restoreGrown();
        s.params.frameIndex = kFrame;
        s.params.timeSeconds = static_cast<float>(kFrame) * s.params.frameDuration;
        state.ResumeTiming();
        s.engine.evaluateFrame(s.params, s.source.view, &views[flip], &views[1 - flip], s.output, nullptr, nullptr,
                               lent.threads());
        flip = 1 - flip;
    }
    nodeCounter(state, s.engine);
}
BENCHMARK(FrameContinuationMovingCollider)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameExactHit(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    const BenchThreads lent(state, 1);
    s.restoreGrown();
    s.evaluate(kFrame);      // stores frame kFrame
    s.evaluate(kFrame + 1);  // moves on, so kFrame is a scrub back
    for (auto _ : state) s.evaluate(kFrame, lent.threads());
    nodeCounter(state, s.engine);
}
BENCHMARK(FrameExactHit)->Apply(sceneArgs);

// ---- stages, on the state of the continuation frame -----------------------------------------

void StageUnpackOneLayer(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    std::vector<float> image;
    for (auto _ : state) {
        unpackLayerToRGBA(s.source.view, kWidth, kHeight, image, lent.runner());
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(StageUnpackOneLayer)->Apply(sceneArgs);

// What an unchanged collider costs: the byte compare that keeps the image, the domain decision
// and the field.
void StageFieldsKept(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    ColliderFieldMemo memo;
    memo.rememberCollider(s.colliderInput(), kWidth, kHeight);
    memo.rememberDomain(s.params, s.useAlphaDomain);
    memo.rememberFields(s.params, kWidth, kHeight, s.useAlphaDomain);
    for (auto _ : state) {
        benchmark::DoNotOptimize(memo.colliderMatches(s.colliderInput(), kWidth, kHeight));
        benchmark::DoNotOptimize(memo.domainMatches(s.params));
        benchmark::DoNotOptimize(memo.fieldsMatch(s.params, kWidth, kHeight, s.useAlphaDomain));
    }
}
BENCHMARK(StageFieldsKept)->Apply(sceneArgs);

// What a changed collider costs: unpack, remember its bytes, rebuild the field and islands,
// clear the potential.
void StageFieldsRebuilt(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    std::vector<float> collider;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;
    ColliderFieldMemo memo;
    ColliderFieldScratch scratch;  // kept, as the frame driver keeps its own
    InterferenceScratch interference;
    ParallelRunner& runner = lent.runner();
    for (auto _ : state) {
        unpackLayerToRGBA(s.colliderInput(), kWidth, kHeight, collider, runner);
        memo.rememberCollider(s.colliderInput(), kWidth, kHeight);
        const bool useAlpha = decideAlphaDomain(s.params, collider, kWidth, kHeight);
        computeColliderSDFAndIslands(s.params, collider, kWidth, kHeight, useAlpha, sdf, islands, scratch, runner);
        packInterferenceFieldIntoSDF(nullptr, 0.0f, kWidth, kHeight, sdf, interference, runner);
        benchmark::DoNotOptimize(sdf.data());
    }
    state.counters["islands"] = static_cast<double>(islands.size());
}
BENCHMARK(StageFieldsRebuilt)->Apply(sceneArgs);

// The continuation's simulation: flow and advection, island seeding, the frame's sub-steps and
// its snapshot. The collider has not moved (the previous frame's has the same bytes), so the
// driver's flow is the zero field without an estimate.
void StageSimulation(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    s.params.frameIndex = kFrame;
    const EngineParams frameParams = makeFrameParams(s.params, kFrame, s.budget);
    const int firstStep = firstSubStepOfFrame(s.params.baseSteps, kFrame, s.budget.n);
    EngineDiagnostics diag;
    for (auto _ : state) {
        state.PauseTiming();
        s.restoreGrown();
        state.ResumeTiming();
        s.engine.flowField.assign(static_cast<size_t>(kWidth) * kHeight * 2, 0.0f);
        s.engine.advectNodesAndTrail(s.params, kWidth, kHeight, true);
        s.engine.seedDynamicUnpopulatedIslands(s.params, kWidth, kHeight);
        s.engine.advanceSubSteps(frameParams, kWidth, kHeight, firstStep, s.budget.n, s.useAlphaDomain, 0.65f, diag);
        CachedFrameSnapshot snapshot;
        snapshot.frame = kFrame;
        snapshot.hash = s.hash;
        snapshot.nodes = s.engine.nodes;
        s.engine.cache.storeSnapshot(kFrame, std::move(snapshot), true);
    }
    nodeCounter(state, s.engine);
}
BENCHMARK(StageSimulation)->Apply(sceneArgs);

// The fresh start's simulation: seeding and the pre-roll, then the snapshot of frame 0.
void StagePreRoll(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    s.params.frameIndex = 0;
    EngineDiagnostics diag;
    for (auto _ : state) {
        s.engine.seedInitialTopology(s.params, kWidth, kHeight, s.useAlphaDomain);
        s.engine.advanceSubSteps(s.params, kWidth, kHeight, 0, s.params.baseSteps, s.useAlphaDomain, 0.55f, diag);
        CachedFrameSnapshot snapshot;
        snapshot.frame = 0;
        snapshot.hash = s.hash;
        snapshot.nodes = s.engine.nodes;
        s.engine.cache.storeSnapshot(0, std::move(snapshot), true);
    }
    nodeCounter(state, s.engine);
}
BENCHMARK(StagePreRoll)->Apply(sceneArgs)->Iterations(3);

// Parts of the simulation above: advection of every node (projection into the domain) with
// the zero field ...
void StageAdvection(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    s.engine.flowField.assign(static_cast<size_t>(kWidth) * kHeight * 2, 0.0f);
    for (auto _ : state) {
        state.PauseTiming();
        s.restoreGrown();
        state.ResumeTiming();
        s.engine.advectNodesAndTrail(s.params, kWidth, kHeight, true);
    }
}
BENCHMARK(StageAdvection)->Apply(sceneArgs);

// ... and, for a collider that moves, what the flow estimate adds: the previous frame's collider
// unpacked and the centroid shift of the two.
void StageFlowOfAMovingCollider(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    for (auto _ : state) {
        unpackLayerToRGBA(s.colliderInput(), kWidth, kHeight, s.engine.prevColliderRGBA);
        s.engine.computeOpticalFlow(kWidth, kHeight);
        benchmark::DoNotOptimize(s.engine.flowField.data());
    }
}
BENCHMARK(StageFlowOfAMovingCollider)->Apply(sceneArgs);

// The exact hit's replacement for the simulation: the copy out of the cache and the restore.
void StageCacheRestore(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    s.restoreGrown();
    s.evaluate(kFrame);
    BenchThreads lent(state, 1, &s.engine);  // after the frame, which gives its threads back
    for (auto _ : state) {
        CachedFrameSnapshot snapshot;
        s.engine.cache.findClosestPriorSnapshot(kFrame, s.hash, snapshot);
        s.engine.restoreFromSnapshot(std::move(snapshot), kWidth, kHeight);
        benchmark::DoNotOptimize(s.engine.nodes.data());
    }
}
BENCHMARK(StageCacheRestore)->Apply(sceneArgs);

void StageRender(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    s.restoreGrown();
    std::vector<float> effect;
    RenderScratch scratch;
    for (auto _ : state) {
        renderEffectBuffer(s.params, s.engine.nodes, s.engine.sourceRGBA, kWidth, kHeight, s.engine.trailWidth,
                           s.engine.trailHeight, s.engine.trail, effect, scratch, lent.runner());
        benchmark::DoNotOptimize(effect.data());
    }
    nodeCounter(state, s.engine);
}
BENCHMARK(StageRender)->Apply(sceneArgs);

void StageComposite(benchmark::State& state) {
    FrameScene& s = scene(static_cast<int>(state.range(0)));
    BenchThreads lent(state, 1, &s.engine);
    s.restoreGrown();
    RenderScratch scratch;
    renderEffectBuffer(s.params, s.engine.nodes, s.engine.sourceRGBA, kWidth, kHeight, s.engine.trailWidth,
                       s.engine.trailHeight, s.engine.trail, s.engine.effectRGBA, scratch, lent.runner());
    for (auto _ : state) {
        compositeAndPackOutput(s.params, s.engine.sourceRGBA, s.engine.effectRGBA, kWidth, kHeight, s.output, scratch,
                               lent.runner());
        benchmark::DoNotOptimize(s.outputBytes.data());
    }
}
BENCHMARK(StageComposite)->Apply(sceneArgs);

}  // namespace
}  // namespace curlweave::bench
