#pragma once
// The uniform records passed by value to the two kernels: wire formats between the program and
// the kernel source, 4-byte little-endian fields with no gaps, declared field for field the
// same in kernel_source.cpp.

#include <cstddef>
#include <cstdint>

namespace curlweave {

struct RelaxUniforms {
    int32_t nodeCount = 0;        //  0: node records in the buffer, active or not
    int32_t gridCols = 0;         //  4
    int32_t gridRows = 0;         //  8
    int32_t width = 0;            // 12: row length of the field buffer
    int32_t height = 0;           // 16
    float nearl = 0.0f;           // 20: the effective near length
    float farl = 0.0f;            // 24: the grid cell size
    float stepSize = 0.0f;        // 28: the effective step
    float wallMargin = 0.0f;      // 32
    float wallRepulsion = 0.0f;   // 36
    int32_t hasSDF = 0;           // 40: 1 when the alpha domain confines the nodes
    int32_t hasInterference = 0;  // 44
    float boilAmount = 0.0f;      // 48
    float boilPhase = 0.0f;       // 52
};

static_assert(sizeof(RelaxUniforms) == 56, "RelaxUniforms is a 56-byte wire format");
static_assert(offsetof(RelaxUniforms, nodeCount) == 0);
static_assert(offsetof(RelaxUniforms, gridCols) == 4);
static_assert(offsetof(RelaxUniforms, gridRows) == 8);
static_assert(offsetof(RelaxUniforms, width) == 12);
static_assert(offsetof(RelaxUniforms, height) == 16);
static_assert(offsetof(RelaxUniforms, nearl) == 20);
static_assert(offsetof(RelaxUniforms, farl) == 24);
static_assert(offsetof(RelaxUniforms, stepSize) == 28);
static_assert(offsetof(RelaxUniforms, wallMargin) == 32);
static_assert(offsetof(RelaxUniforms, wallRepulsion) == 36);
static_assert(offsetof(RelaxUniforms, hasSDF) == 40);
static_assert(offsetof(RelaxUniforms, hasInterference) == 44);
static_assert(offsetof(RelaxUniforms, boilAmount) == 48);
static_assert(offsetof(RelaxUniforms, boilPhase) == 52);

struct OpticalFlowUniforms {
    int32_t width = 0;            // 0
    int32_t height = 0;           // 4
};

static_assert(sizeof(OpticalFlowUniforms) == 8, "OpticalFlowUniforms is an 8-byte wire format");
static_assert(offsetof(OpticalFlowUniforms, width) == 0);
static_assert(offsetof(OpticalFlowUniforms, height) == 4);

}  // namespace curlweave
