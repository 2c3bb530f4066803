#include "runner/pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

// The plain definition each integer conversion must equal: nearest step, halves up.
uint32_t nearest(double value) { return static_cast<uint32_t>(std::floor(value + 0.5)); }

TEST(PixelConversion, IntegerScalesRoundToNearestOverTheirWholeRange) {
    for (uint32_t v = 0; v <= 65535; ++v) {
        ASSERT_EQ(file16ToHost16(static_cast<uint16_t>(v)), nearest(v * 32768.0 / 65535.0)) << v;
        ASSERT_EQ(file16ToHost8(static_cast<uint16_t>(v)), nearest(v * 255.0 / 65535.0)) << v;
    }
    for (uint32_t v = 0; v <= 255; ++v) ASSERT_EQ(file8ToHost16(static_cast<uint8_t>(v)), nearest(v * 32768.0 / 255.0)) << v;
    for (uint32_t v = 0; v <= 32768; ++v) {
        ASSERT_EQ(host16ToFile16(static_cast<uint16_t>(v)), nearest(v * 65535.0 / 32768.0)) << v;
        ASSERT_EQ(host16ToFile8(static_cast<uint16_t>(v)), nearest(v * 255.0 / 32768.0)) << v;
    }
    // Host values above full scale read as full scale.
    EXPECT_EQ(host16ToFile16(40000), 65535);
    EXPECT_EQ(host16ToFile8(65535), 255);
    EXPECT_EQ(file16ToHost16(65535), 32768);
}

TEST(PixelConversion, HostSixteenBitSurvivesTheTripThroughASixteenBitFile) {
    for (uint32_t v = 0; v <= 32768; ++v)
        ASSERT_EQ(file16ToHost16(host16ToFile16(static_cast<uint16_t>(v))), v);
}

TEST(PixelConversion, ChannelsReorderFromRGBAToARGB) {
    FileImage file;
    file.width = 1;
    file.height = 1;
    file.sampleType = SampleType::U8;
    file.u8 = {10, 20, 30, 40};  // red, green, blue, alpha
    const HostImage host = fileToHost(file, kPixelFormat8);
    ASSERT_EQ(host.bytes.size(), 4u);
    EXPECT_EQ(host.bytes[0], 40);  // alpha first
    EXPECT_EQ(host.bytes[1], 10);
    EXPECT_EQ(host.bytes[2], 20);
    EXPECT_EQ(host.bytes[3], 30);
    EXPECT_EQ(hostToFile(host, SampleType::U8, false).u8, file.u8);
}

TEST(PixelConversion, EightBitFilesPassAnEightBitHostUnchanged) {
    const FileImage file = test::patternImage(7, 5, SampleType::U8);
    EXPECT_EQ(hostToFile(fileToHost(file, kPixelFormat8), SampleType::U8, false).u8, file.u8);
    // Through a 16-bit and a float host as well: each 8-bit step is distinct there.
    EXPECT_EQ(hostToFile(fileToHost(file, kPixelFormat16), SampleType::U8, false).u8, file.u8);
    EXPECT_EQ(hostToFile(fileToHost(file, kPixelFormatFloat), SampleType::U8, false).u8, file.u8);
}

TEST(PixelConversion, FloatToIntegerRoundsAndSaturatesAndNaNIsZero) {
    FileImage file;
    file.width = 4;
    file.height = 1;
    file.sampleType = SampleType::F32;
    file.f32 = {0.5f / 255.0f + 1e-6f, 2.0f, -1.0f, 1.0f,  // rounds up, saturates, clamps, opaque
                std::nanf(""), 0.25f, 0.75f, 1.0f,
                0.0f, 0.0f, 0.0f, 0.0f,
                1.0f, 1.0f, 1.0f, 1.0f};
    const HostImage host = fileToHost(file, kPixelFormat8);
    EXPECT_EQ(host.bytes[1], 1);    // red of pixel 0
    EXPECT_EQ(host.bytes[2], 255);  // green
    EXPECT_EQ(host.bytes[3], 0);    // blue
    EXPECT_EQ(host.bytes[5], 0);    // NaN red of pixel 1
    const HostImage host16 = fileToHost(file, kPixelFormat16);
    uint16_t green;
    std::memcpy(&green, host16.bytes.data() + 8 + 4, 2);
    EXPECT_EQ(green, 8192);  // 0.25 × 32768
}

TEST(PixelConversion, PremultipliedFilesBecomeStraightAndBack) {
    FileImage file;
    file.width = 2;
    file.height = 1;
    file.sampleType = SampleType::F32;
    file.premultiplied = true;
    file.f32 = {0.25f, 0.125f, 0.0f, 0.5f,  // straight (0.5, 0.25, 0) at alpha 0.5
                0.3f, 0.3f, 0.3f, 0.0f};    // colour over zero alpha has no straight value
    const HostImage host = fileToHost(file, kPixelFormatFloat);
    EXPECT_FLOAT_EQ(host.channel(0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(host.channel(0, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ(host.channel(0, 0, 2), 0.25f);
    EXPECT_FLOAT_EQ(host.channel(1, 0, 1), 0.0f);
    const FileImage back = hostToFile(host, SampleType::F32, true);
    EXPECT_FLOAT_EQ(back.f32[0], 0.25f);
    EXPECT_FLOAT_EQ(back.f32[1], 0.125f);
    EXPECT_FLOAT_EQ(back.f32[3], 0.5f);
}

TEST(HostImage, DownsampleAveragesBlocksWithRoundingAndKeepsPartialEdges) {
    HostImage image(5, 3, kPixelFormat8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) image.bytes[(y * 5 + x) * 4 + c] = static_cast<uint8_t>(x * 10 + y + c);
    const HostImage half = downsampleBox(image, 2);
    ASSERT_EQ(half.width, 3);
    ASSERT_EQ(half.height, 2);
    // Block (0,0): x 0,1 and y 0,1 → mean of 0,10,1,11 = 5.5 → 6 (halves up).
    EXPECT_EQ(half.bytes[0], 6);
    // Right edge block holds column 4 only: rows 0,1 → 40, 41 → 40.5 → 41.
    EXPECT_EQ(half.bytes[2 * 4], 41);
    // Bottom row block holds row 2 only: columns 0,1 → 2, 12 → 7.
    EXPECT_EQ(half.bytes[3 * 4], 7);
    EXPECT_EQ(downsampleBox(image, 1).bytes, image.bytes);
}

TEST(HostImage, CropReachingOutsideIsTransparentThere) {
    HostImage image(2, 2, kPixelFormat16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) image.setChannel(x, y, 0, 1.0f);
    const HostImage crop = cropImage(image, -1, 0, 2, 3);  // 3 × 3, shifted right by one
    ASSERT_EQ(crop.width, 3);
    ASSERT_EQ(crop.height, 3);
    EXPECT_EQ(crop.channel(0, 0, 0), 0.0f);
    EXPECT_EQ(crop.channel(1, 0, 0), 1.0f);
    EXPECT_EQ(crop.channel(2, 1, 0), 1.0f);
    EXPECT_EQ(crop.channel(1, 2, 0), 0.0f);
}

}  // namespace
}  // namespace curlweave::runner
