#pragma once
// The OpenCL 1.2 entry points the compute back end calls, taken from the run-time library with
// dlopen and dlsym: nothing links against OpenCL, so the program starts and runs (with no
// device) where it is not installed. The headers give only types and constants. Internal to
// the back end.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <memory>

namespace curlweave::compute {

#define CURLWEAVE_OPENCL_FUNCTIONS(X) \
    X(clGetPlatformIDs)               \
    X(clGetDeviceIDs)                 \
    X(clGetDeviceInfo)                \
    X(clCreateContext)                \
    X(clReleaseContext)               \
    X(clCreateCommandQueue)           \
    X(clReleaseCommandQueue)          \
    X(clCreateProgramWithSource)      \
    X(clBuildProgram)                 \
    X(clGetProgramBuildInfo)          \
    X(clReleaseProgram)               \
    X(clCreateKernel)                 \
    X(clReleaseKernel)                \
    X(clGetKernelWorkGroupInfo)       \
    X(clSetKernelArg)                 \
    X(clCreateBuffer)                 \
    X(clReleaseMemObject)             \
    X(clEnqueueWriteBuffer)           \
    X(clEnqueueReadBuffer)            \
    X(clEnqueueNDRangeKernel)         \
    X(clFlush)                        \
    X(clFinish)

struct OpenCLApi {
#define CURLWEAVE_OPENCL_MEMBER(name) decltype(&::name) name = nullptr;
    CURLWEAVE_OPENCL_FUNCTIONS(CURLWEAVE_OPENCL_MEMBER)
#undef CURLWEAVE_OPENCL_MEMBER
};

// The table of the library of that name, loaded once per name and process; null when the
// library cannot be opened or lacks one of the functions.
std::shared_ptr<const OpenCLApi> loadOpenCL(const char* library);

}  // namespace curlweave::compute
