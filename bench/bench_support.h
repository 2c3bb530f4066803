#pragma once
// Shared pieces of the benchmarks: the 1920×1080 frame size, the baseline copy and host-layer
// builders. Every benchmark is reported beside the baseline copy of one float RGBA frame timed
// just before and just after it (see bench_main.cpp).

#include <cstdint>
#include <memory>
#include <vector>

#include "base/buffer_views.h"
#include "platform/compute.h"

namespace curlweave::bench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The floor every ratio is taken to: one copy of a 1920×1080 float RGBA frame, from one buffer
// into another (both touched once, so no page is new).
class BaselineCopy {
public:
    BaselineCopy();
    void copyOnce();
    size_t bytes() const { return src_.size() * sizeof(float); }
    // The median of `copies` timed copies, in milliseconds.
    double sampleMs(int copies = 15);

private:
    std::vector<float> src_;
    std::vector<float> dst_;
};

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
