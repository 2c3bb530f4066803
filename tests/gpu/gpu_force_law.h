#pragma once
// The GPU kernels' laws written out plainly on the CPU, from their description rather than from
// the kernel source, to check the kernels against: the relaxation force law (the CPU pass's law
// with the GPU's differences: elastic pull, no repulsion substitution or doubling, no
// smoothing, its own localFarl factor and maxDisp) and the regularised Lucas-Kanade flow.

#include <cstdint>
#include <vector>

#include "base/node_record.h"
#include "gpu/kernel_uniforms.h"

namespace curlweave::test {

// dx, dy of every record as kernel_relax_forces computes them (other fields untouched).
void gpuRelaxForcesReference(std::vector<NodeRecord>& nodes, const std::vector<int32_t>& cellHeads,
                             const std::vector<int32_t>& nodeNextInCell, const std::vector<float>& sdf,
                             const RelaxUniforms& u);

// W × H × 2 flow values as kernel_lucas_kanade_flow computes them from two W × H RGBA images.
std::vector<float> lucasKanadeReference(const std::vector<float>& previous, const std::vector<float>& current,
                                        int width, int height);

}  // namespace curlweave::test
