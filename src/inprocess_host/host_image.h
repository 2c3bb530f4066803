#pragma once
// Pixels a host lends to the effect: layer frames and output buffers, in any of the three
// pixel formats, stored alpha, red, green, blue like every host world.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/effect_entry.h"

namespace curlweave::inprocess {

// Bytes of one pixel as the host stores it. A format the host does not know is held as 8-bit
// pixels (4 bytes), which is how the effect reads a world whose format it does not know.
int32_t bytesPerPixel(PF_PixelFormat format);
// Bits per channel as the smart-render records state them (8, 16, 32); 8 for an unknown format.
int32_t bitDepthOf(PF_PixelFormat format);

struct HostImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;  // at least width × bytesPerPixel; more when rows are padded
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    std::vector<uint8_t> pixels;

    // Zero-filled; extraRowBytes pads every row (hosts often align rows). Throws
    // std::length_error when a row does not fit the host's 32-bit row stride.
    static HostImage make(int32_t width, int32_t height, PF_PixelFormat format, int32_t extraRowBytes = 0);

    uint8_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes); }
    const uint8_t* row(int32_t y) const {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
    }

    // Channels in 0..1, stored at the format's full scale (255, 32768, 1.0), rounded.
    void setPixel(int32_t x, int32_t y, const std::array<float, 4>& argb);
    std::array<float, 4> pixel(int32_t x, int32_t y) const;  // alpha, red, green, blue in 0..1
    void fill(const std::array<float, 4>& argb);
    // An opaque disc of the given colour on a transparent ground, centred in the image.
    void fillDisc(float radius, const std::array<float, 4>& argb);
};

// A world lent to the effect for one call, pointing at an image's pixels. host_ref leads the
// host's world suite back here to answer the pixel-format question.
struct HostWorld {
    PF_EffectWorld world{};
    PF_PixelFormat format = PF_PixelFormat_ARGB32;

    // Lends image, whose pixels must outlive the world (the effect only writes to the output
    // world). Not copyable: host_ref points at the world itself.
    explicit HostWorld(const HostImage& image);
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;
};

}  // namespace curlweave::inprocess
