// One simulation sub-step on grown patterns inside a disc of the 1920×1080 frame, and the
// usual differential-line setting (near 2, far 40, no domain) for comparison with other
// programs. The patterns are grown once per process in set-up; every timed iteration starts
// from the same grown state, copied back while the timer is paused, so each iteration times
// exactly one sub-step on identical input. The patterns grow on the CPU; a sub-step is timed
// with the CPU pass and, at 25 000 nodes, with the force pass on the compute device.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_grown_case.h"
#include "bench_support.h"
#include "bench_threads.h"
#include "gpu/kernel_source.h"

namespace curlweave::bench {
namespace {

// onDevice: the force pass goes to the compute device (CURLWEAVE_COMPUTE_DEVICE, else PoCL);
// fieldKept: the device (and the CPU pass's wall tiles) keep what they took from the field
// between sub-steps, as within a frame of the frame driver, instead of taking it anew with every
// sub-step. The caller lends the engine its threads.
void runSubSteps(benchmark::State& state, GrownCase& c, bool onDevice = false, bool fieldKept = false) {
    CurlweaveEngine& engine = *c.engine;
    engine.metal = std::make_unique<CurlweaveMetal>(onDevice ? benchComputeDevice() : nullptr, curlweaveKernelSource());
    if (onDevice && !engine.metal->isValid()) {
        state.SkipWithError("no compute device");
        return;
    }
    engine.metal->setFieldGeneration(fieldKept ? 1 : 0);
    EngineDiagnostics diagnostics;
    // One untimed sub-step so that the scratch arrays have their steady-state sizes.
    engine.nodes = c.grown;
    engine.runSimulationSubStep(c.params, kWidth, kHeight, c.stepIndex, c.useAlphaDomain, diagnostics, false);
    for (auto _ : state) {
        state.PauseTiming();
        engine.nodes = c.grown;  // same size: a copy into the existing buffer
        engine.nextLoopId = c.nextLoopId;
        state.ResumeTiming();
        engine.runSimulationSubStep(c.params, kWidth, kHeight, c.stepIndex, c.useAlphaDomain, diagnostics, fieldKept);
        benchmark::DoNotOptimize(engine.nodes.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(c.grown.size());
    state.counters["node_substeps_per_s"] = benchmark::Counter(
        static_cast<double>(c.grown.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void SimulationSubStepDisc1080p(benchmark::State& state) {
    const int target = static_cast<int>(state.range(0));
    // 25 000 nodes do not fit a disc of this frame at near length 4 (it fills at about
    // 16 000), so the largest pattern uses near length 3.
    GrownCase& c = grownCase(target > 16000 ? 1 : 0, target);
    const BenchThreads lent(state, 1, c.engine.get());
    runSubSteps(state, c);
}
BENCHMARK(SimulationSubStepDisc1080p)
    ->ArgNames({"nodes", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
        argsWithThreadCounts(b, {{1000}, {5000}, {25000}});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same sub-step with the force pass on the compute device (the rest stays on the CPU),
// with the field kept on the device and sent every sub-step.
void SimulationSubStepDisc1080pForcesOnDevice(benchmark::State& state) {
    runSubSteps(state, grownCase(1, static_cast<int>(state.range(0))), true, state.range(1) != 0);
}
BENCHMARK(SimulationSubStepDisc1080pForcesOnDevice)->ArgNames({"nodes", "fieldKept"})->Args({25000, 1})
    ->Args({25000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// The 25 000-node sub-step with the field kept (the wall tiles are not read again), as within a
// frame; SimulationSubStepDisc1080p takes it anew.
void SimulationSubStepDisc1080pFieldKept(benchmark::State& state) {
    GrownCase& c = grownCase(1, static_cast<int>(state.range(0)));
    const BenchThreads lent(state, 1, c.engine.get());
    runSubSteps(state, c, false, true);
}
BENCHMARK(SimulationSubStepDisc1080pFieldKept)
    ->ArgNames({"nodes", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { argsWithThreadCounts(b, {{25000}}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void SimulationSubStepNear2Far40NoDomain1080p(benchmark::State& state) {
    GrownCase& c = grownCase(2, static_cast<int>(state.range(0)));
    const BenchThreads lent(state, 1, c.engine.get());
    runSubSteps(state, c);
}
BENCHMARK(SimulationSubStepNear2Far40NoDomain1080p)
    ->ArgNames({"nodes", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) { argsWithThreadCounts(b, {{20000}}); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
