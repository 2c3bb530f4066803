// The GPU context on the compute device (CURLWEAVE_COMPUTE_DEVICE, else PoCL's CPU device; the
// device's name goes to stderr): the dense flow at 1920×1080, the set-up an engine pays at
// construction (both kernels compiled), and what one relaxation dispatch moves between the CPU
// and the device at 25 000 nodes, timed around a kernel that does nothing. The sub-step with
// the force pass on the device is in bench_simulation.cpp.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gpu/curlweave_metal.h"
#include "gpu/kernel_source.h"

namespace curlweave::bench {
namespace {

// A soft disc of colour moved by (dx, dy): the collider pair the flow is made for.
std::vector<float> discImage(float dx, float dy) {
    std::vector<float> image(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float r = std::hypot(static_cast<float>(x) - 960.0f - dx, static_cast<float>(y) - 540.0f - dy);
            const float a = std::fmin(std::fmax((400.0f - r) / 4.0f, 0.0f), 1.0f);
            float* p = image.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
            p[0] = 0.9f;
            p[1] = 0.5f + 0.4f * std::sin(0.02f * static_cast<float>(x));
            p[2] = 0.3f;
            p[3] = a;
        }
    }
    return image;
}

void OpticalFlowOnDevice1080p(benchmark::State& state) {
    CurlweaveMetal metal(benchComputeDevice(), curlweaveKernelSource());
    if (!metal.isValid()) return state.SkipWithError("no compute device");
    const std::vector<float> prev = discImage(0.0f, 0.0f), curr = discImage(5.0f, -3.0f);
    std::vector<float> flow(static_cast<size_t>(kWidth) * kHeight * 2);
    metal.dispatchOpticalFlow(prev, curr, kWidth, kHeight, flow);  // the buffers, made once per frame size
    for (auto _ : state) {
        if (!metal.dispatchOpticalFlow(prev, curr, kWidth, kHeight, flow)) return state.SkipWithError("declined");
        benchmark::DoNotOptimize(flow.data());
    }
}
BENCHMARK(OpticalFlowOnDevice1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an engine's construction pays for its GPU context: device, queue, the library compiled
// from source, both pipelines. (PoCL keeps compiled kernels in a disk cache; set
// POCL_KERNEL_CACHE=0 to time a cold compile.)
void GpuContextSetUp(benchmark::State& state) {
    for (auto _ : state) {
        CurlweaveMetal metal(benchComputeDevice(), curlweaveKernelSource());
        if (!metal.isValid()) return state.SkipWithError("no compute device");
        benchmark::DoNotOptimize(&metal);
    }
}
BENCHMARK(GpuContextSetUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The program's source with the relaxation kernel swapped for one that does nothing.
std::string idleRelaxSource() {
    std::string source(curlweaveKernelSource());
    const std::string name = "void kernel_relax_forces(";
    source.replace(source.find(name), name.size(), "void kernel_relax_forces_unused(");
    return source + R"CLC(
__kernel void kernel_relax_forces(__global NodeRecord* nodes, __global const int* cellHeads,
                                  __global const int* nodeNextInCell, __global const float4* sdfGrad,
                                  const RelaxUniforms u) {}
)CLC";
}

// One relaxation dispatch's traffic at 25 000 records, exactly as the dispatch does it (node,
// grid and link uploads, the read-back, dx, dy into the CPU array) around a kernel that does
// nothing; with fieldSent the 1920×1080 field goes too, which the frame driver's generation
// saves on every sub-step but a frame's first.
void RelaxTransfersPerSubStep(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    const bool fieldSent = state.range(1) != 0;
    CurlweaveMetal metal(benchComputeDevice(), idleRelaxSource());
    if (!metal.isValid()) return state.SkipWithError("no compute device");
    const int cols = 88, rows = 50;  // cells of 22 pixels over the frame
    std::vector<NodeRecord> nodes(count);
    for (size_t i = 0; i < count; ++i) nodes[i].x = static_cast<float>(i % kWidth);
    const std::vector<int32_t> heads(static_cast<size_t>(cols) * rows, -1), next(count, -1);
    const std::vector<float> field(static_cast<size_t>(kWidth) * kHeight * 4, 1.0f);
    metal.setFieldGeneration(fieldSent ? 0 : 1);
    const auto dispatch = [&] {
        return metal.dispatchRelaxForces(nodes, heads, next, field, cols, rows, kWidth, kHeight, 4.0f, 22.0f, 0.45f, 6.0f,
                                         1.0f, true, false, 0.0f, 0.0f);
    };
    dispatch();  // buffers made, the field sent once
    for (auto _ : state) {
        if (!dispatch()) return state.SkipWithError("declined");
        benchmark::DoNotOptimize(nodes.data());
    }
}
BENCHMARK(RelaxTransfersPerSubStep)->ArgNames({"nodes", "fieldSent"})->Args({25000, 0})->Args({25000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace curlweave::bench
