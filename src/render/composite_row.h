#pragma once
// One row of the composite: effect over source by the composite mode, as straight A, R, G, B in
// 0..1 (the plain loop), and the vector loop that composites and packs in one go.

#include <cstdint>

namespace curlweave {

// Composites `count` pixels (effect and source as R, G, B, A floats) into straight A, R, G, B
// floats in 0..1: "Over Source" (mode 1 and any value but 2 and 3), "Effect Only" (2),
// "Carve / Stencil Source" (3), the effect's alpha scaled by `opacity` (already in 0..1).
void compositeRowPlain(int compositeMode, const float* effect, const float* source, float opacity, int count,
                       float* argb);

// The same composite packed straight into host pixels of `pixelFormat` (as packRowARGB would
// pack compositeRowPlain's row), for as many whole groups of four pixels as the vector unit
// allows. Returns the number of pixels written, which is 0 where no vector path exists.
int compositePackRowVector(int compositeMode, const float* effect, const float* source, float opacity, int count,
                           int32_t pixelFormat, uint8_t* dst);

}  // namespace curlweave
