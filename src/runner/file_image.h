#pragma once
// An image as a file stores it: red, green, blue, alpha per pixel, rows top to bottom, in the
// file's own sample type. PNG, TIFF, DPX and JPEG store straight colour in 8 or 16 bits (16-bit
// full scale 65535; DPX's 10 bits widened to it); EXR stores float colour premultiplied by
// alpha, by that format's convention.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace curlweave::runner {

enum class SampleType { U8, U16, F32 };

struct FileImage {
    int32_t width = 0;   // the pixels held: the file's data window
    int32_t height = 0;
    // Where those pixels lie in the frame (the display window, whose top-left corner is 0, 0) and
    // the frame's size. The pixels may lie partly outside it: the halo's extra pixels written
    // with --full-extent, an EXR plate's overscan. A display size of 0 means the pixels are the
    // whole frame.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    SampleType sampleType = SampleType::U8;
    bool premultiplied = false;
    // Exactly one of these holds width × height × 4 samples, chosen by sampleType.
    std::vector<uint8_t> u8;
    std::vector<uint16_t> u16;   // native byte order
    std::vector<float> f32;

    size_t sampleCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
    int32_t frameWidth() const { return displayWidth > 0 ? displayWidth : width; }
    int32_t frameHeight() const { return displayHeight > 0 ? displayHeight : height; }
};

int bitsOf(SampleType type);  // 8, 16, 32

}  // namespace curlweave::runner
