#pragma once
// An image as a file stores it: red, green, blue, alpha per pixel, rows top to bottom, in the
// file's own sample type. PNG stores straight colour in 8 or 16 bits (16-bit full scale 65535);
// EXR stores float colour premultiplied by alpha, by that format's convention.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace curlweave::runner {

enum class SampleType { U8, U16, F32 };

struct FileImage {
    int32_t width = 0;
    int32_t height = 0;
    SampleType sampleType = SampleType::U8;
    bool premultiplied = false;
    // Exactly one of these holds width × height × 4 samples, chosen by sampleType.
    std::vector<uint8_t> u8;
    std::vector<uint16_t> u16;   // native byte order
    std::vector<float> f32;

    size_t sampleCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }
};

int bitsOf(SampleType type);  // 8, 16, 32

}  // namespace curlweave::runner
