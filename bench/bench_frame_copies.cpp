// The frame's spread stages outside the sub-steps, on 1, 2, 4 and 8 lent threads: advection of
// the 25 000-node pattern and of a 1920×1080 trail by a flow, and the snapshot copies of the
// same state (into a fresh snapshot, as a frame is stored, and out of the cache into a snapshot
// kept from frame to frame, as an exact hit restores).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/chunked_copy.h"
#include "bench_grown_case.h"
#include "bench_pool.h"
#include "bench_support.h"
#include "engine/timeline_cache.h"

namespace curlweave::bench {
namespace {

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}

std::vector<float> frameTrail() {
    std::vector<float> trail(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < trail.size(); ++i) trail[i] = static_cast<float>(i % 251) / 251.0f;
    return trail;
}

void AdvectionThreads1080p(benchmark::State& state) {
    GrownCase& c = grownCase(1, 25000);
    CurlweaveEngine& engine = *c.engine;
    EngineParams params = c.params;
    params.renderStyle = RenderStyle::Trail;
    const std::vector<float> trail = frameTrail();
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    engine.flowField.resize(pixels * 2);
    for (size_t p = 0; p < pixels; ++p) {
        engine.flowField[p * 2] = 2.0f * std::sin(0.01f * static_cast<float>(p / kWidth));
        engine.flowField[p * 2 + 1] = -1.0f;
    }
    engine.lendThreads(pooledThreads(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        engine.nodes = c.grown;
        engine.trailWidth = kWidth;
        engine.trailHeight = kHeight;
        engine.trail = trail;
        state.ResumeTiming();
        engine.advectNodesAndTrail(params, kWidth, kHeight, true);
        benchmark::DoNotOptimize(engine.trail.data());
    }
    engine.reclaimThreads();
    engine.nodes = c.grown;
}
BENCHMARK(AdvectionThreads1080p)->Apply(threadCounts);

// A frame stored with its trail: copies into a fresh snapshot's arrays.
void SnapshotStoreThreads1080p(benchmark::State& state) {
    const GrownCase& c = grownCase(1, 25000);
    const std::vector<float> trail = frameTrail();
    ParallelRunner runner;
    runner.lend(pooledThreads(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CachedFrameSnapshot snapshot;
        assignInChunks(snapshot.nodes, c.grown, runner);
        assignInChunks(snapshot.trail, trail, runner);
        benchmark::DoNotOptimize(snapshot.trail.data());
        state.PauseTiming();
        snapshot = CachedFrameSnapshot{};  // freed outside the timing
        state.ResumeTiming();
    }
}
BENCHMARK(SnapshotStoreThreads1080p)->Apply(threadCounts);

// An exact hit's copy out of the cache, into a snapshot whose arrays are kept.
void SnapshotRestoreThreads1080p(benchmark::State& state) {
    const GrownCase& c = grownCase(1, 25000);
    TimelineCacheManager cache;
    CachedFrameSnapshot stored;
    stored.frame = 40;
    stored.nodes = c.grown;
    stored.trailWidth = kWidth;
    stored.trailHeight = kHeight;
    stored.trail = frameTrail();
    cache.storeSnapshot(40, std::move(stored), false);
    ParallelRunner runner;
    runner.lend(pooledThreads(static_cast<int>(state.range(0))));
    CachedFrameSnapshot out;
    for (auto _ : state) {
        cache.findClosestPriorSnapshot(40, 0, out, runner);
        benchmark::DoNotOptimize(out.trail.data());
    }
}
BENCHMARK(SnapshotRestoreThreads1080p)->Apply(threadCounts);

}  // namespace
}  // namespace curlweave::bench
