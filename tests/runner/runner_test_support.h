#pragma once
// Scratch folders and small images for the renderer's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner/file_image.h"
#include "support/log_capture.h"

namespace curlweave::runner::test {

// A fresh folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = curlweave::test::makeTempDir("curlweave-runner-test"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// An 8- or 16-bit RGBA image whose samples follow a pattern that touches every value range.
inline FileImage patternImage(int width, int height, SampleType type) {
    FileImage image;
    image.width = width;
    image.height = height;
    image.sampleType = type;
    const size_t n = image.sampleCount();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(i * 2654435761u >> 7);
        if (type == SampleType::U8) image.u8.push_back(static_cast<uint8_t>(v));
        else if (type == SampleType::U16) image.u16.push_back(static_cast<uint16_t>(v));
        else image.f32.push_back(static_cast<float>(v % 1001) / 1000.0f);
    }
    return image;
}

}  // namespace curlweave::runner::test
