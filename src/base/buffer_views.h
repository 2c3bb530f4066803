#pragma once
// Views of host pixels lent to the engine for one evaluateFrame call. They own nothing and are
// never kept beyond the call. Every pixel is four channels stored alpha, red, green, blue.

#include <cstdint>

namespace curlweave {

// Channel storage of a host pixel.
enum PixelFormat : int32_t {
    kPixelFormat8 = 0,       // unsigned 8 bits, full scale 255
    kPixelFormat16 = 1,      // unsigned 16 bits, full scale 32768
    kPixelFormatFloat = 2,   // 32-bit float, full scale 1.0
};

// Bytes of one pixel of a format; 0 for an unknown code.
constexpr int pixelBytesForFormat(int32_t pixelFormat) {
    switch (pixelFormat) {
        case kPixelFormat8: return 4;
        case kPixelFormat16: return 8;
        case kPixelFormatFloat: return 16;
        default: return 0;
    }
}

struct LayerBufferView {
    const uint8_t* data = nullptr;  // first byte of row 0; null: the layer has no pixels
    int32_t width = 0;              // pixel columns
    int32_t height = 0;             // pixel rows
    int32_t rowBytes = 0;           // start of one row to the next; negative runs bottom-up
    int32_t originX = 0;            // engine-frame column of the layer's column 0
    int32_t originY = 0;            // engine-frame row of the layer's row 0
    int32_t pixelFormat = kPixelFormat8;
};

struct OutputBufferView {
    uint8_t* data = nullptr;  // first byte of row 0
    int32_t width = 0;        // defines the engine frame W
    int32_t height = 0;       // defines the engine frame H
    int32_t rowBytes = 0;
    int32_t pixelFormat = kPixelFormat8;
};

// A view counts as present when the pointer to it and its data are both non-null.
inline bool isViewPresent(const LayerBufferView* view) {
    return view != nullptr && view->data != nullptr;
}

}  // namespace curlweave
