#pragma once
// Straight float A, R, G, B rows into the host's pixel formats.

#include <cstdint>

namespace curlweave {

// Writes `count` pixels given as straight A, R, G, B floats in 0..1 (anything else is clamped,
// NaN as 0) to `dst` in `pixelFormat`: 8-bit and 16-bit channels round half up to 0..255 and
// 0..32768, floats are copied. `dst` need not be aligned. Returns false, writing nothing, for an
// unknown format.
bool packRowARGB(const float* argb, int count, int32_t pixelFormat, uint8_t* dst);

}  // namespace curlweave
