// The phases of the 25 000-node sub-step one at a time, on 1, 2, 4 and 8 lent threads, each from
// the state the phases before it leave (made while the timer is paused): where the sub-step's
// time goes, and how each phase scales. The phases that stay on one thread are timed once.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_grown_case.h"
#include "bench_support.h"
#include "bench_pool.h"
#include "engine/frame_context.h"
#include "engine/simulation_scratch.h"
#include "engine/sub_step_context.h"
#include "engine/sub_step_phases.h"

namespace curlweave::bench {
namespace {

enum class Phase { Grid, Forces, ForcesFieldKept, Integration, Growth, Collapse, Pinch };

// The state before the phase: the grown nodes moved through the phases before it.
struct PhaseBench {
    GrownCase& c;
    FrameDriverScratch frameScratch;
    SimulationScratch scratch;
    ParallelRunner runner;
    EngineDiagnostics diagnostics;
    std::vector<NodeRecord> before;

    explicit PhaseBench(GrownCase& grown) : c(grown) {}

    FrameContext frame(uint64_t generation) {
        CurlweaveEngine& e = *c.engine;
        return FrameContext{kWidth, kHeight, c.useAlphaDomain, e.sdfField, e.sourceRGBA, e.islands,
                            frameScratch, runner, diagnostics, generation};
    }
    // As derived at the start of the sub-step, before any split.
    SubStepQuantities quantities() const {
        return deriveSubStepQuantities(c.params, kWidth, kHeight, c.stepIndex, c.grown.size(), c.useAlphaDomain,
                                       c.engine->sdfField.size());
    }

    // Runs the phases before `phase` (or through it, with through) on nodes.
    void runUpTo(Phase phase, std::vector<NodeRecord>& nodes, bool through) {
        const FrameContext f = frame(1);
        const SubStepContext step{f, quantities(), nodes, scratch};
        const auto reached = [&](Phase p) { return phase == p && !through; };
        buildSpatialGrid(nodes, step.q, scratch.grid);
        if (reached(Phase::Grid)) return;
        if (reached(Phase::Forces) || reached(Phase::ForcesFieldKept)) return;
        computeRelaxForces(nodes, scratch.grid, scratch.neighbours, f.field, step.q, c.params, runner, 1);
        if (reached(Phase::Integration)) return;
        integrateNodes(step, c.params);
        if (reached(Phase::Growth)) return;
        growBySplitting(step, c.params);
        if (reached(Phase::Collapse)) return;
        collapseCompressedNodes(nodes, f.field, step.q, diagnostics);
    }
};

void timePhase(benchmark::State& state, Phase phase) {
    PhaseBench bench(grownCase(1, 25000));
    bench.runner.lend(pooledThreads(static_cast<int>(state.range(0))));
    std::vector<NodeRecord> nodes = bench.c.grown;
    bench.runUpTo(phase, nodes, false);
    bench.before = nodes;
    // One untimed run so that the scratch has its steady-state sizes (and, kept, its tiles).
    const auto once = [&](uint64_t generation) {
        const FrameContext f = bench.frame(generation);
        const SubStepContext step{f, bench.quantities(), nodes, bench.scratch};
        switch (phase) {
            case Phase::Grid: buildSpatialGrid(nodes, step.q, bench.scratch.grid); break;
            case Phase::Forces:
            case Phase::ForcesFieldKept:
                computeRelaxForces(nodes, bench.scratch.grid, bench.scratch.neighbours, f.field, step.q,
                                   bench.c.params, bench.runner, generation);
                break;
            case Phase::Integration: integrateNodes(step, bench.c.params); break;
            case Phase::Growth: growBySplitting(step, bench.c.params); break;
            case Phase::Collapse: collapseCompressedNodes(nodes, f.field, step.q, bench.diagnostics); break;
            case Phase::Pinch:
                benchmark::DoNotOptimize(findFirstPinch(nodes, f.field, step.q, bench.c.params, bench.scratch.pinch));
                break;
        }
    };
    const uint64_t generation = phase == Phase::ForcesFieldKept ? 1 : 0;
    once(generation);
    for (auto _ : state) {
        state.PauseTiming();
        nodes = bench.before;
        if (phase != Phase::Forces && phase != Phase::ForcesFieldKept) {
            // The grid as the sub-step filed it (growth refreshes its positions).
            std::vector<NodeRecord> start = bench.c.grown;
            buildSpatialGrid(start, bench.quantities(), bench.scratch.grid);
        }
        state.ResumeTiming();
        once(generation);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(bench.before.size());
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
}
void oneThread(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SubStepPhaseGrid(benchmark::State& state) { timePhase(state, Phase::Grid); }
void SubStepPhaseForces(benchmark::State& state) { timePhase(state, Phase::Forces); }
void SubStepPhaseForcesFieldKept(benchmark::State& state) { timePhase(state, Phase::ForcesFieldKept); }
void SubStepPhaseIntegration(benchmark::State& state) { timePhase(state, Phase::Integration); }
void SubStepPhaseGrowth(benchmark::State& state) { timePhase(state, Phase::Growth); }
void SubStepPhaseCollapse(benchmark::State& state) { timePhase(state, Phase::Collapse); }
void SubStepPhasePinch(benchmark::State& state) { timePhase(state, Phase::Pinch); }
BENCHMARK(SubStepPhaseGrid)->Apply(oneThread);
BENCHMARK(SubStepPhaseForces)->Apply(threadCounts);
BENCHMARK(SubStepPhaseForcesFieldKept)->Apply(threadCounts);
BENCHMARK(SubStepPhaseIntegration)->Apply(threadCounts);
BENCHMARK(SubStepPhaseGrowth)->Apply(threadCounts);
BENCHMARK(SubStepPhaseCollapse)->Apply(oneThread);
BENCHMARK(SubStepPhasePinch)->Apply(oneThread);

}  // namespace
}  // namespace curlweave::bench
