#pragma once
// Shared pieces of the benchmarks: the 1920×1080 frame size and host-layer builders. Every
// benchmark is reported beside the baseline copy of one float RGBA frame measured in the
// same run (see bench_main.cpp).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/buffer_views.h"
#include "platform/compute.h"

namespace curlweave::bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A host layer of the frame size with a deterministic non-trivial pattern, in any format.
struct HostLayer {
    std::vector<uint8_t> bytes;
    LayerBufferView view;
};
HostLayer makeHostLayer(int pixelFormat, int width = kWidth, int height = kHeight);

// The device the GPU benchmarks run on: the one CURLWEAVE_COMPUTE_DEVICE picks, or, when it is
// unset and there is no GPU, a CPU device (PoCL); null when there is none. Its name goes to
// stderr once.
std::unique_ptr<compute::Device> benchComputeDevice();

}  // namespace curlweave::bench
