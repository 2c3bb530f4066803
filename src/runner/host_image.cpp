/*
 * Stores pixels in one byte buffer whose layout depends on the format, and converts channels
 * between that storage and fractions of full scale. Shrinking and cropping build a new image and
 * leave the input alone. The integer formats are averaged on their raw samples, while float
 * averages go through channel() and setChannel() and so take on their NaN rule. Callers of those
 * two must pass coordinates inside the image, since they index the buffer directly.
 */
#include "runner/host_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace curlweave::runner {

// Negative sizes become 0, so an inverted rectangle from cropImage gives an empty image.
// pixelBytes() reads pixelFormat, which is already set when the body runs.
HostImage::HostImage(int32_t w, int32_t h, int32_t format) : width(std::max(w, 0)), height(std::max(h, 0)), pixelFormat(format) {
    bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pixelBytes()), 0);
}

uint8_t fractionTo8(float v) {
    // The negated test catches NaN, for which every comparison is false; converting NaN to an
    // integer is undefined.
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 255;
    // Adding a half before truncating rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

uint16_t fractionTo16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 32768;
    return static_cast<uint16_t>(v * 32768.0f + 0.5f);
}

float HostImage::channel(int32_t x, int32_t y, int c) const {
    // y is widened first so that the offset is computed in size_t and not in 32 bits.
    const uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * pixelBytes();
    switch (pixelFormat) {
        case kPixelFormat8: return p[c] / 255.0f;
        case kPixelFormat16: {
            uint16_t s;
            // Copied out because the byte buffer holds no uint16_t objects to point at.
            std::memcpy(&s, p + c * 2, 2);
            return s / 32768.0f;
        }
        default: {
            float f;
            std::memcpy(&f, p + c * 4, 4);
            return f;
        }
    }
}

void HostImage::setChannel(int32_t x, int32_t y, int c, float value) {
    uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * pixelBytes();
    switch (pixelFormat) {
        case kPixelFormat8: p[c] = fractionTo8(value); break;
        case kPixelFormat16: {
            const uint16_t s = fractionTo16(value);
            std::memcpy(p + c * 2, &s, 2);
            break;
        }
        default: {
            // Floats are not clamped, so values below 0 or above 1 survive; only NaN is replaced.
            const float f = std::isnan(value) ? 0.0f : value;
            std::memcpy(p + c * 4, &f, 4);
        }
    }
}

namespace {

// Sums of one block in integer formats are exact in 64 bits; the mean is rounded half up.
// Samples are read with memcpy: the buffer holds bytes, not T objects.
template <typename T>
void downsampleInteger(const HostImage& in, HostImage& out, int factor) {
    const auto load = [&](int32_t x, int32_t y, int c) {
        T v;
        std::memcpy(&v, in.bytes.data() + ((static_cast<size_t>(y) * in.width + x) * 4 + c) * sizeof(T), sizeof(T));
        return static_cast<uint64_t>(v);
    };
    for (int32_t oy = 0; oy < out.height; ++oy) {
        // The min cuts the last block at the image edge. With a height of 5 and a factor of 2, the
        // third output row starts at y0 = 4 and covers one row, not two.
        const int32_t y0 = oy * factor, y1 = std::min(y0 + factor, in.height);
        for (int32_t ox = 0; ox < out.width; ++ox) {
            const int32_t x0 = ox * factor, x1 = std::min(x0 + factor, in.width);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += load(x, y, c);
            // Counts the pixels actually summed, so partial blocks are not darkened. It is at
            // least 1, because the rounded-up output size gives each block a pixel inside the
            // image.
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            for (int c = 0; c < 4; ++c) {
                // Adding n to the doubled sum rounds in integers: samples 1, 2, 2, 1 sum to 6, and
                // (12 + 4) / 8 = 2 for a mean of 1.5.
                const T mean = static_cast<T>((sum[c] * 2 + n) / (2 * n));
                std::memcpy(out.bytes.data() + ((static_cast<size_t>(oy) * out.width + ox) * 4 + c) * sizeof(T), &mean,
                            sizeof(T));
            }
        }
    }
}

void downsampleFloat(const HostImage& in, HostImage& out, int factor) {
    for (int32_t oy = 0; oy < out.height; ++oy) {
        const int32_t y0 = oy * factor, y1 = std::min(y0 + factor, in.height);
        for (int32_t ox = 0; ox < out.width; ++ox) {
            const int32_t x0 = ox * factor, x1 = std::min(x0 + factor, in.width);
            double sum[4] = {0, 0, 0, 0};
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += in.channel(x, y, c);
            const double n = static_cast<double>(y1 - y0) * static_cast<double>(x1 - x0);
            // One NaN sample makes that channel's sum NaN, which setChannel stores as 0.
            for (int c = 0; c < 4; ++c) out.setChannel(ox, oy, c, static_cast<float>(sum[c] / n));
        }
    }
}

}  // namespace

HostImage downsampleBox(const HostImage& image, int factor) {
    if (factor <= 1 || image.empty()) return image;
    // Rounds the size up: a width of 1921 at factor 2 gives 1922 / 2 = 961.
    HostImage out((image.width + factor - 1) / factor, (image.height + factor - 1) / factor, image.pixelFormat);
    switch (image.pixelFormat) {
        case kPixelFormat8: downsampleInteger<uint8_t>(image, out, factor); break;
        case kPixelFormat16: downsampleInteger<uint16_t>(image, out, factor); break;
        default: downsampleFloat(image, out, factor); break;
    }
    return out;
}

HostImage cropImage(const HostImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    HostImage out(right - left, bottom - top, image.pixelFormat);
    const int32_t px = image.pixelBytes();
    for (int32_t y = 0; y < out.height; ++y) {
        const int32_t sy = y + top;
        if (sy < 0 || sy >= image.height) continue;
        // The output columns that have a source pixel. For an image 10 wide with left = -2 and
        // right = 5, the output is 7 wide, x0 = 2 and x1 = 7, so columns 0 and 1 stay transparent.
        const int32_t x0 = std::max(0, -left), x1 = std::min(out.width, image.width - left);
        if (x0 >= x1) continue;
        std::memcpy(out.bytes.data() + (static_cast<size_t>(y) * out.width + x0) * px,
                    image.bytes.data() + (static_cast<size_t>(sy) * image.width + x0 + left) * px,
                    static_cast<size_t>(x1 - x0) * px);
    }
    return out;
}

}  // namespace curlweave::runner
