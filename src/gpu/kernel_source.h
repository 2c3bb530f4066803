#pragma once
// The OpenCL C text of the two compute kernels, kernel_relax_forces and
// kernel_lucas_kanade_flow, with the records they share with the CPU (kernel_uniforms.h).

#include <string_view>

namespace curlweave {

std::string_view curlweaveKernelSource();

}  // namespace curlweave
