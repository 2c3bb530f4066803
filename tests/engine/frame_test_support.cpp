/*
 * Builds synthetic layers and output buffers in the host's pixel layout. The disc and gradient
 * makers supply a colour function to makeTestLayer, which calls it for each pixel and encodes the
 * result channel by channel. Layers and outputs own their bytes, and the views handed to the
 * engine only point into them, so the owner must outlive the view.
 */
#include "engine/frame_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace curlweave::test {
namespace {

// Clamping comes first so that the integer conversions cannot wrap. Full scale is 255 or 32768, so
// 0.5 becomes 128 or 16384; any other format value is stored as a float. memcpy avoids assuming
// that p is aligned.
void storeChannel(uint8_t* p, int pixelFormat, float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (pixelFormat == kPixelFormat8) {
        *p = static_cast<uint8_t>(std::lround(v * 255.0f));
    } else if (pixelFormat == kPixelFormat16) {
        const uint16_t q = static_cast<uint16_t>(std::lround(v * 32768.0f));
        std::memcpy(p, &q, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

LayerBufferView TestLayer::view() const {
    LayerBufferView v;
    // An empty layer gives a null pointer explicitly, since data() of an empty vector need not be
    // null.
    v.data = bytes.empty() ? nullptr : bytes.data();
    v.width = width;
    v.height = height;
    v.rowBytes = rowBytes;
    v.originX = originX;
    v.originY = originY;
    v.pixelFormat = pixelFormat;
    return v;
}

TestLayer makeTestLayer(int width, int height, int pixelFormat, const PixelFunction& pixel) {
    TestLayer layer;
    layer.width = width;
    layer.height = height;
    layer.pixelFormat = pixelFormat;
    const int channelBytes = pixelBytesForFormat(pixelFormat) / 4;
    // Rows are packed without padding: at 16 bytes a pixel, a width of 160 gives 2560 bytes.
    layer.rowBytes = width * channelBytes * 4;
    layer.bytes.assign(static_cast<size_t>(layer.rowBytes) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const RGBA c = pixel(x, y);
            uint8_t* p = layer.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(layer.rowBytes) +
                         static_cast<size_t>(x) * static_cast<size_t>(channelBytes) * 4;
            storeChannel(p, pixelFormat, c[3]);  // alpha first
            storeChannel(p + channelBytes, pixelFormat, c[0]);
            storeChannel(p + 2 * channelBytes, pixelFormat, c[1]);
            storeChannel(p + 3 * channelBytes, pixelFormat, c[2]);
        }
    }
    return layer;
}

TestLayer makeDiscLayer(int width, int height, int pixelFormat, float cx, float cy, float radius) {
    return makeTestLayer(width, height, pixelFormat, [=](int x, int y) {
        const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
        // Coverage is one half exactly at the radius: for radius 45 it is 1 up to distance 44.5
        // and 0 from 45.5.
        const float a = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
        return RGBA{1.0f, 1.0f, 1.0f, a};
    });
}

TestLayer makeGradientLayer(int width, int height, int pixelFormat) {
    return makeTestLayer(width, height, pixelFormat, [=](int x, int y) {
        // The divisor is at least 1, so a layer one pixel wide gets u = 0 instead of 0 / 0.
        const float u = static_cast<float>(x) / static_cast<float>(std::max(width - 1, 1));
        const float v = static_cast<float>(y) / static_cast<float>(std::max(height - 1, 1));
        return RGBA{0.2f + 0.6f * u, 0.3f + 0.4f * v, 0.8f - 0.5f * u * v, 1.0f};
    });
}

TestOutput::TestOutput(int width, int height, int pixelFormat) {
    view.width = width;
    view.height = height;
    view.pixelFormat = pixelFormat;
    view.rowBytes = width * pixelBytesForFormat(pixelFormat);
    // Negative sizes become 0 before the cast, which would otherwise turn them into huge
    // allocations.
    bytes.assign(static_cast<size_t>(std::max(view.rowBytes, 0)) * static_cast<size_t>(std::max(height, 0)), 0);
    view.data = bytes.empty() ? nullptr : bytes.data();
}

// Overwrites in place without resizing, so view.data stays valid.
void TestOutput::fill(uint8_t value) { std::fill(bytes.begin(), bytes.end(), value); }

}  // namespace curlweave::test
