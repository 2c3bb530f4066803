#pragma once
// Work the renderer does on host pixels (inprocess::HostImage: alpha, red, green, blue per pixel,
// 8-bit, 16-bit with 32768 as full scale, or float): scaling to the render resolution and
// cutting the output back to the source's extent.

#include <cstdint>

#include "inprocess_host/host_image.h"
#include "inprocess_host/worker_threads.h"

namespace curlweave::runner {

using inprocess::HostImage;

// A fraction as one channel of an integer format: rounded to nearest, saturated, NaN as 0.
// Inline: the conversion loops call them for every sample.
inline uint8_t fractionTo8(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
inline uint16_t fractionTo16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 32768;
    return static_cast<uint16_t>(v * 32768.0f + 0.5f);
}

// Box average over factor × factor blocks, the way a host renders at half or quarter
// resolution; the result is ceil(w / factor) × ceil(h / factor), and partial blocks at the
// right and bottom edges average the pixels they hold. Integer formats round to nearest.
// threads: the host's worker threads, to compute bands of rows on (null: on this thread).
HostImage downsampleBox(const HostImage& image, int factor, inprocess::WorkerThreads* threads = nullptr);

// The part of image inside [left, right) × [top, bottom), which may reach outside the image
// (those pixels are transparent).
HostImage cropImage(const HostImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace curlweave::runner
