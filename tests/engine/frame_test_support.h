#pragma once
// Host-style layers and output buffers for driving evaluateFrame in tests: pixels stored alpha,
// red, green, blue in any of the three formats, built from a straight-colour RGBA function.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/buffer_views.h"

namespace curlweave::test {

using RGBA = std::array<float, 4>;  // red, green, blue, alpha in 0..1
using PixelFunction = std::function<RGBA(int x, int y)>;

struct TestLayer {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int pixelFormat = kPixelFormat8;
    int originX = 0;
    int originY = 0;
    LayerBufferView view() const;
};

TestLayer makeTestLayer(int width, int height, int pixelFormat, const PixelFunction& pixel);

// A white disc of the given radius, opaque inside (1 pixel of linear edge), clear outside.
TestLayer makeDiscLayer(int width, int height, int pixelFormat, float cx, float cy, float radius);

// A smooth, colourful opaque background.
TestLayer makeGradientLayer(int width, int height, int pixelFormat);

struct TestOutput {
    std::vector<uint8_t> bytes;
    OutputBufferView view;
    TestOutput(int width, int height, int pixelFormat);
    TestOutput(const TestOutput&) = delete;
    TestOutput& operator=(const TestOutput&) = delete;
    void fill(uint8_t value);
};

}  // namespace curlweave::test
