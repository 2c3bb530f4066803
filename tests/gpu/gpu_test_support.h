#pragma once
// What the GPU tests share: the device the environment asks for (these tests run with
// CURLWEAVE_COMPUTE_DEVICE=cpu, PoCL's device where it is installed), and a skip that says
// plainly when no OpenCL device of that kind exists.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "platform/compute.h"

namespace curlweave::test {

// The default device of the kind CURLWEAVE_COMPUTE_DEVICE names, or null.
std::unique_ptr<compute::Device> environmentDevice();

// For the skip message.
const char* missingDeviceReason();

// Skips the calling test when there is no such device.
#define CURLWEAVE_REQUIRE_COMPUTE_DEVICE()                                      \
    do {                                                                        \
        if (::curlweave::test::environmentDevice() == nullptr) {                \
            GTEST_SKIP() << ::curlweave::test::missingDeviceReason();           \
        }                                                                       \
    } while (false)

// One kernel of a library compiled on its own device, run through the compute layer.
class KernelRunner {
public:
    // Fails the test (and leaves ok() false) when the source does not compile or lacks the kernel.
    KernelRunner(std::string_view source, const char* kernel);
    bool ok() const { return pipeline_ != nullptr; }
    compute::Device& device() { return *device_; }
    compute::Encoder& begin();  // an encoder with the pipeline set
    bool finish();              // ends, commits, waits; false when the dispatch failed

private:
    std::unique_ptr<compute::Device> device_;
    std::unique_ptr<compute::CommandQueue> queue_;
    std::unique_ptr<compute::Library> library_;
    std::unique_ptr<compute::Pipeline> pipeline_;
    compute::CommandBuffer* commands_ = nullptr;
};

}  // namespace curlweave::test
