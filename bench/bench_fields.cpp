// The collider's distance field with islands, and the interference potential, at 1920×1080 on
// the realistic collider; each also broken into its main stages.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "bench_threads.h"
#include "fields/box_filter.h"
#include "fields/chamfer_distance.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "fields/shape_mask.h"
#include "scenario/collider_scenes.h"

namespace curlweave::bench {
namespace {

const std::vector<float>& realisticCollider() {
    // A function-local static is built by the first call and kept for the run, so the benchmarks
    // here share one image and get it by const reference without copying it.
    static const std::vector<float> rgba = scenario::makeRealisticCollider(kWidth, kHeight);
    return rgba;
}

// range(0): domain mode; range(1): holes allowed (outside mode only); range(2): threads.
void ColliderSDFAndIslands1080p(benchmark::State& state) {
    // The 2 is the index of the thread count among the benchmark's arguments, after mode and
    // holes; benchmarks with fewer arguments pass 1 or 0.
    BenchThreads lent(state, 2);
    EngineParams params;
    params.domainMode = static_cast<int>(state.range(0));
    params.allowInternalHoles = state.range(1) != 0;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;
    ColliderFieldScratch scratch;
    ParallelRunner& runner = lent.runner();
    // This untimed call fills the outputs and the scratch once, so their first allocations stay
    // out of the loop's figures.
    computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands, scratch, runner);
    for (auto _ : state) {
        // The literal true sits where the frame driver's stages pass the result of
        // decideAlphaDomain, so the cost of that decision is not part of this time.
        computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands, scratch, runner);
        benchmark::DoNotOptimize(sdf.data());
        benchmark::ClobberMemory();
    }
    // Read after the loop from what the last call left in the vector, so counting adds nothing to
    // the timed work.
    state.counters["islands"] = static_cast<double>(islands.size());
}
BENCHMARK(ColliderSDFAndIslands1080p)
    ->ArgNames({"mode", "holes", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        // Each pair gives mode and holes, and the thread count follows as the third argument.
        // Holes are switched on only together with mode 2.
        argsWithThreadCounts(b, {{1, 0}, {2, 0}, {2, 1}});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same through the entry without a scratch: what its work arrays, made for every call, cost.
void ColliderSDFAndIslandsFreshScratch1080p(benchmark::State& state) {
    EngineParams params;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;
    // Only sdf and islands carry over from this call into the loop; with them already filled, the
    // work arrays are the allocations left to show up in the timing.
    computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands);
    for (auto _ : state) {
        computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands);
        benchmark::DoNotOptimize(sdf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ColliderSDFAndIslandsFreshScratch1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the frame driver runs per frame without an interference layer: the field, then the
// fourth channel cleared.
void ColliderFieldsFrameWithoutInterference1080p(benchmark::State& state) {
    EngineParams params;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;
    ColliderFieldScratch scratch;
    // Nothing is lent to this runner, unlike those taken from BenchThreads, so the benchmark has
    // no thread argument.
    ParallelRunner inlineRunner;
    computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands, scratch,
                                 inlineRunner);
    for (auto _ : state) {
        computeColliderSDFAndIslands(params, realisticCollider(), kWidth, kHeight, true, sdf, islands, scratch,
                                     inlineRunner);
        // Has to follow the field computation, because it writes the fourth channel of the very
        // array that call fills.
        packInterferenceFieldIntoSDF(nullptr, 0.0f, kWidth, kHeight, sdf);
        benchmark::DoNotOptimize(sdf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ColliderFieldsFrameWithoutInterference1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void SolidMask1080p(benchmark::State& state) {
    std::vector<uint8_t> mask;
    BenchThreads lent(state, 0);
    ParallelRunner& runner = lent.runner();
    for (auto _ : state) {
        // The collider goes in as a bare pointer, so width and height must be those it was built
        // with.
        buildSolidMask(realisticCollider().data(), kWidth, kHeight, 0.5f, false, mask, runner);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
}
// Wall time is reported because the main thread's CPU time would leave out work done on lent
// threads.
BENCHMARK(SolidMask1080p)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void ChamferTwoFields1080p(benchmark::State& state) {
    std::vector<uint8_t> mask;
    // Thresholding happens once, ahead of the loop, so the timing covers the distance pass alone.
    buildSolidMask(realisticCollider().data(), kWidth, kHeight, 0.5f, false, mask);
    std::vector<float> inside, outside;
    BenchThreads lent(state, 0);
    ParallelRunner& runner = lent.runner();
    for (auto _ : state) {
        computeChamferDistances(mask, kWidth, kHeight, inside, outside, runner);
        benchmark::DoNotOptimize(inside.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ChamferTwoFields1080p)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void HoleFill1080p(benchmark::State& state) {
    std::vector<uint8_t> thresholded, mask;
    buildSolidMask(realisticCollider().data(), kWidth, kHeight, 0.5f, false, thresholded);
    HoleFillScratch scratch;
    BenchThreads lent(state, 0);
    ParallelRunner& runner = lent.runner();
    for (auto _ : state) {
        // Filling changes the mask in place, so each iteration starts again from the unfilled
        // copy; otherwise the second would find no holes left. The copy is timed too, but reuses
        // the mask's storage after the first pass.
        mask = thresholded;
        fillEnclosedHoles(mask, kWidth, kHeight, scratch, runner);
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HoleFill1080p)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): interference layer pixel format; range(1): threads.
void InterferenceField1080p(benchmark::State& state) {
    // The image is held in a named local so that it outlives the view taken from it below.
    const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(
        scenario::makeRealisticCollider(kWidth, kHeight, 1.0f), kWidth, kHeight, static_cast<int>(state.range(0)));
    const LayerBufferView view = layer.view();
    // A zero field stands in for a computed one, with four floats per pixel: 1920 × 1080 × 4 =
    // 8,294,400 values.
    std::vector<float> sdf(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    InterferenceScratch scratch;
    BenchThreads lent(state, 1);
    ParallelRunner& runner = lent.runner();
    packInterferenceFieldIntoSDF(&view, 0.5f, kWidth, kHeight, sdf, scratch, runner);
    for (auto _ : state) {
        packInterferenceFieldIntoSDF(&view, 0.5f, kWidth, kHeight, sdf, scratch, runner);
        benchmark::DoNotOptimize(sdf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(InterferenceField1080p)
    ->ArgNames({"format", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { argsWithThreadCounts(b, {{0}, {2}}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void InterferenceOff1080p(benchmark::State& state) {
    std::vector<float> sdf(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    for (auto _ : state) {
        // A null layer with strength 0 takes the clearing path, timed here without the field
        // computation that precedes it in a frame.
        packInterferenceFieldIntoSDF(nullptr, 0.0f, kWidth, kHeight, sdf);
        benchmark::DoNotOptimize(sdf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(InterferenceOff1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round of the blur on one float channel: rows, then columns.
void BoxFilterRound1080p(benchmark::State& state) {
    // b can take its size from a because declarators in one declaration are initialised from left
    // to right.
    std::vector<float> a(static_cast<size_t>(kWidth) * kHeight), b(a.size());
    const std::vector<float>& rgba = realisticCollider();
    // Picks the alpha of each RGBA pixel: pixel 2, for example, reads element 2 × 4 + 3 = 11.
    for (size_t i = 0; i < a.size(); ++i) a[i] = rgba[i * 4 + 3];
    BoxFilterScratch scratch;
    for (auto _ : state) {
        boxFilterRows(a.data(), b.data(), kWidth, kHeight, scratch);
        // The columns pass writes back into a, so each iteration blurs the previous one's result
        // further instead of starting from the original alpha.
        boxFilterColumns(b.data(), a.data(), kWidth, kHeight, scratch);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BoxFilterRound1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
