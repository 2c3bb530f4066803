#pragma once
// Work the renderer does on host pixels (inprocess::HostImage: alpha, red, green, blue per pixel,
// 8-bit, 16-bit with 32768 as full scale, or float): scaling to the render resolution and
// cutting the output back to the source's extent.

#include <cstdint>

#include "inprocess_host/host_image.h"

namespace curlweave::runner {

using inprocess::HostImage;

// A fraction as one channel of an integer format: rounded to nearest, saturated, NaN as 0.
uint8_t fractionTo8(float v);
uint16_t fractionTo16(float v);

// Box average over factor × factor blocks, the way a host renders at half or quarter
// resolution; the result is ceil(w / factor) × ceil(h / factor), and partial blocks at the
// right and bottom edges average the pixels they hold. Integer formats round to nearest.
HostImage downsampleBox(const HostImage& image, int factor);

// The part of image inside [left, right) × [top, bottom), which may reach outside the image
// (those pixels are transparent).
HostImage cropImage(const HostImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace curlweave::runner
