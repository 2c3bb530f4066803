#pragma once
// Pixels as a host hands them to the plug-in: four channels per pixel stored alpha, red, green,
// blue, straight colour, in one of the three host formats (8-bit, 16-bit with 32768 as full
// scale, 32-bit float). Rows are packed: rowBytes = width × pixel bytes.

#include <cstdint>
#include <vector>

#include "engine/buffer_views.h"

namespace curlweave::runner {

struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = kPixelFormat8;
    std::vector<uint8_t> bytes;

    HostImage() = default;
    HostImage(int32_t w, int32_t h, int32_t format);  // transparent black

    int32_t pixelBytes() const { return pixelBytesForFormat(pixelFormat); }
    int32_t rowBytes() const { return width * pixelBytes(); }
    bool empty() const { return width < 1 || height < 1; }

    // Channel c (0 alpha, 1 red, 2 green, 3 blue) of pixel (x, y) as a fraction of full scale.
    float channel(int32_t x, int32_t y, int c) const;
    void setChannel(int32_t x, int32_t y, int c, float value);  // rounds and saturates
};

// One channel value in a host format from a fraction: rounded to nearest, clamped to the
// format's range, NaN stored as 0. Floats are stored as given except NaN.
uint8_t fractionTo8(float v);
uint16_t fractionTo16(float v);

// Box average over factor × factor blocks (the way a host renders at half or quarter
// resolution); the result is ceil(w / factor) × ceil(h / factor), partial blocks at the right
// and bottom edges average the pixels they hold. Integer formats round to nearest.
HostImage downsampleBox(const HostImage& image, int factor);

// The part of image inside the rectangle [left, right) × [top, bottom), which may reach outside
// the image (those pixels are transparent).
HostImage cropImage(const HostImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace curlweave::runner
