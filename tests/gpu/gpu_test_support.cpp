/*
 * Compiles one kernel into a pipeline and brackets its dispatch. The constructor goes from device
 * to queue, library, function and pipeline, and stops at the first failure with pipeline_ still
 * null, so callers check ok() before begin(). The command buffer begin() stores is the one
 * finish() commits, so the two are called in pairs with the arguments and dispatch between them.
 */
#include "gpu/gpu_test_support.h"

#include <string>

namespace curlweave::test {

std::unique_ptr<compute::Device> environmentDevice() {
    return compute::createDefaultDevice(compute::deviceKindFromEnvironment().kind);
}

const char* missingDeviceReason() {
    return "no OpenCL device of the kind CURLWEAVE_COMPUTE_DEVICE asks for (these tests run with =cpu: "
           "install ocl-icd-opencl-dev and pocl-opencl-icd, scripts/ensure-packages.sh)";
}

KernelRunner::KernelRunner(std::string_view source, const char* kernel) : device_(environmentDevice()) {
    if (device_ == nullptr) {
        // Non-fatal on purpose: the fatal ASSERT macros return a value-less result, which a
        // constructor does not allow.
        ADD_FAILURE() << missingDeviceReason();
        return;
    }
    queue_ = device_->newCommandQueue();
    std::string error;
    library_ = device_->newLibraryWithSource(source, error);
    if (queue_ == nullptr || library_ == nullptr) {
        ADD_FAILURE() << "compilation failed: " << error;
        return;
    }
    const std::unique_ptr<compute::Function> function = library_->newFunction(kernel);
    if (function == nullptr) {
        ADD_FAILURE() << "no kernel " << kernel;
        return;
    }
    pipeline_ = device_->newComputePipeline(*function, error);
    if (pipeline_ == nullptr) ADD_FAILURE() << "pipeline of " << kernel << ": " << error;
}

compute::Encoder& KernelRunner::begin() {
    commands_ = &queue_->commandBuffer();
    compute::Encoder& encoder = commands_->computeCommandEncoder();
    encoder.setPipeline(*pipeline_);
    return encoder;
}

bool KernelRunner::finish() {
    commands_->computeCommandEncoder().endEncoding();
    commands_->commit();
    // Buffer contents are for reading only after this wait.
    const bool done = commands_->waitUntilCompleted();
    if (!done) ADD_FAILURE() << "dispatch failed: " << commands_->error();
    return done;
}

}  // namespace curlweave::test
