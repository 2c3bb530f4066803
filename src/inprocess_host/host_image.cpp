/*
 * Converts colours between floats in 0..1 and the packed bytes of a host image, and wraps such an
 * image as a world the effect can read. HostImage::make fixes the size, format and row stride;
 * setPixel and pixel then derive every address from those fields, so changing format or rowBytes
 * afterwards makes them address the wrong bytes. The fills go through setPixel and share its
 * clamping and rounding.
 */
#include "inprocess_host/host_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace curlweave::inprocess {

int32_t bytesPerPixel(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB32: return 4;
        case PF_PixelFormat_ARGB64: return 8;
        case PF_PixelFormat_ARGB128: return 16;
        default: return 4;  // read and written as 8-bit, like the effect does
    }
}

int32_t bitDepthOf(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB64: return 16;
        case PF_PixelFormat_ARGB128: return 32;
        default: return 8;
    }
}

HostImage HostImage::make(int32_t width, int32_t height, PF_PixelFormat format, int32_t extraRowBytes) {
    HostImage image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.format = format;
    // Computed in 64 bits so the check below sees the true size: 200,000,000 pixels of 16 bytes
    // give 3,200,000,000, which is over 2,147,483,647 and throws. Negative padding counts as 0.
    const int64_t rowBytes = int64_t{image.width} * bytesPerPixel(format) + std::max(extraRowBytes, 0);
    if (rowBytes > std::numeric_limits<int32_t>::max()) {
        throw std::length_error("HostImage: a row of " + std::to_string(rowBytes) + " bytes exceeds the 32-bit row stride");
    }
    image.rowBytes = static_cast<int32_t>(rowBytes);
    image.pixels.assign(static_cast<size_t>(image.rowBytes) * static_cast<size_t>(image.height), 0);
    return image;
}

namespace {

// A NaN fails the first comparison and becomes 0, so lround is not handed one.
float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

}  // namespace

void HostImage::setPixel(int32_t x, int32_t y, const std::array<float, 4>& argb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = row(y) + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel(format));
    for (int c = 0; c < 4; ++c) {
        // Clamping comes before the format is chosen, so float pixels lose values above 1 as well.
        const float v = clampUnit(argb[static_cast<size_t>(c)]);
        switch (format) {
            case PF_PixelFormat_ARGB64: {
                const auto q = static_cast<uint16_t>(std::lround(v * 32768.0f));
                // Copied bytewise because odd row padding can leave a 16-bit channel on an odd
                // address.
                std::memcpy(p + c * 2, &q, sizeof q);
                break;
            }
            case PF_PixelFormat_ARGB128: std::memcpy(p + c * 4, &v, sizeof v); break;
            default: p[c] = static_cast<uint8_t>(std::lround(v * 255.0f)); break;
        }
    }
}

std::array<float, 4> HostImage::pixel(int32_t x, int32_t y) const {
    std::array<float, 4> out{};
    if (x < 0 || y < 0 || x >= width || y >= height) return out;
    const uint8_t* p = row(y) + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel(format));
    for (int c = 0; c < 4; ++c) {
        switch (format) {
            case PF_PixelFormat_ARGB64: {
                uint16_t q;
                std::memcpy(&q, p + c * 2, sizeof q);
                // Not clamped on reading: a stored 49152 comes back as 1.5.
                out[static_cast<size_t>(c)] = static_cast<float>(q) / 32768.0f;
                break;
            }
            case PF_PixelFormat_ARGB128: std::memcpy(&out[static_cast<size_t>(c)], p + c * 4, sizeof(float)); break;
            default: out[static_cast<size_t>(c)] = static_cast<float>(p[c]) / 255.0f; break;
        }
    }
    return out;
}

void HostImage::fill(const std::array<float, 4>& argb) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) setPixel(x, y, argb);
    }
}

void HostImage::fillDisc(float radius, const std::array<float, 4>& argb) {
    // The centre lies between pixels for an even size: width 4 gives 1.5, width 5 gives 2.
    const float cx = 0.5f * static_cast<float>(width - 1);
    const float cy = 0.5f * static_cast<float>(height - 1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            // Pixels outside the disc are written too, so earlier contents are lost. In a 4×4
            // image, radius 1 colours the four middle pixels (squared distance 0.5) and clears
            // their neighbours (2.5 or more).
            setPixel(x, y, dx * dx + dy * dy <= radius * radius ? argb : std::array<float, 4>{0, 0, 0, 0});
        }
    }
}

HostWorld::HostWorld(const HostImage& image) : format(image.format) {
    world.data = image.pixels.empty() ? nullptr : const_cast<uint8_t*>(image.pixels.data());
    world.rowbytes = image.rowBytes;
    world.width = image.width;
    world.height = image.height;
    world.host_ref = this;
}

}  // namespace curlweave::inprocess
