#include "runner/pixel_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "runner/colour_spaces.h"
#include "runner/row_bands.h"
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
    const HostImage host = fileToHost(file, PF_PixelFormat_ARGB32);
    ASSERT_EQ(host.pixels.size(), 4u);
    EXPECT_EQ(host.pixels[0], 40);  // alpha first
    EXPECT_EQ(host.pixels[1], 10);
    EXPECT_EQ(host.pixels[2], 20);
    EXPECT_EQ(host.pixels[3], 30);
    EXPECT_EQ(hostToFile(host, SampleType::U8, false).u8, file.u8);
}

TEST(PixelConversion, EightBitFilesPassAnEightBitHostUnchanged) {
    const FileImage file = test::patternImage(7, 5, SampleType::U8);
    EXPECT_EQ(hostToFile(fileToHost(file, PF_PixelFormat_ARGB32), SampleType::U8, false).u8, file.u8);
    // Through a 16-bit and a float host as well: each 8-bit step is distinct there.
    EXPECT_EQ(hostToFile(fileToHost(file, PF_PixelFormat_ARGB64), SampleType::U8, false).u8, file.u8);
    EXPECT_EQ(hostToFile(fileToHost(file, PF_PixelFormat_ARGB128), SampleType::U8, false).u8, file.u8);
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
    const HostImage host = fileToHost(file, PF_PixelFormat_ARGB32);
    EXPECT_EQ(host.pixels[1], 1);    // red of pixel 0
    EXPECT_EQ(host.pixels[2], 255);  // green
    EXPECT_EQ(host.pixels[3], 0);    // blue
    EXPECT_EQ(host.pixels[5], 0);    // NaN red of pixel 1
    const HostImage host16 = fileToHost(file, PF_PixelFormat_ARGB64);
    uint16_t green;
    std::memcpy(&green, host16.pixels.data() + 8 + 4, 2);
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
    const HostImage host = fileToHost(file, PF_PixelFormat_ARGB128);
    EXPECT_FLOAT_EQ(host.pixel(0, 0)[0], 0.5f);
    EXPECT_FLOAT_EQ(host.pixel(0, 0)[1], 0.5f);
    EXPECT_FLOAT_EQ(host.pixel(0, 0)[2], 0.25f);
    EXPECT_FLOAT_EQ(host.pixel(1, 0)[1], 0.0f);
    const FileImage back = hostToFile(host, SampleType::F32, true);
    EXPECT_FLOAT_EQ(back.f32[0], 0.25f);
    EXPECT_FLOAT_EQ(back.f32[1], 0.125f);
    EXPECT_FLOAT_EQ(back.f32[3], 0.5f);
}

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// A colour conversion takes straight colour through float: converted before premultiplying on
// the way out and after dividing on the way in, alpha exact.
TEST(PixelConversion, ColourConversionWorksOnStraightColourAndLeavesAlpha) {
    const ColourSpaces spaces = ColourSpaces::builtIn();
    const ColourConversion decode = spaces.conversion("sRGB - Texture", "Linear Rec.709 (sRGB)");
    const ColourConversion encode = spaces.conversion("Linear Rec.709 (sRGB)", "sRGB - Texture");
    FileImage file;
    file.width = 2;
    file.height = 1;
    file.sampleType = SampleType::U8;
    file.u8 = {128, 64, 255, 128, 10, 200, 0, 255};
    const HostImage host = fileToHost(file, PF_PixelFormat_ARGB128, nullptr, &decode);
    EXPECT_FLOAT_EQ(host.pixel(0, 0)[0], 128 / 255.0f);  // alpha as stored
    EXPECT_NEAR(host.pixel(0, 0)[1], srgbToLinear(128 / 255.0), 2e-6);
    EXPECT_NEAR(host.pixel(0, 0)[2], srgbToLinear(64 / 255.0), 2e-6);
    EXPECT_NEAR(host.pixel(1, 0)[1], srgbToLinear(10 / 255.0), 2e-5);  // the toe
    // Out to a premultiplied float file in sRGB: encoded, then multiplied by alpha.
    const FileImage exr = hostToFile(host, SampleType::F32, true, nullptr, &encode);
    EXPECT_NEAR(exr.f32[0], 128 / 255.0f * (128 / 255.0f), 1e-6);
    EXPECT_FLOAT_EQ(exr.f32[3], 128 / 255.0f);
    // And into 8 and 16 bits the stored values come back.
    EXPECT_EQ(hostToFile(host, SampleType::U8, false, nullptr, &encode).u8, file.u8);
    const HostImage host16 = fileToHost(file, PF_PixelFormat_ARGB64, nullptr, &decode);
    EXPECT_EQ(hostToFile(host16, SampleType::U8, false, nullptr, &encode).u8, file.u8);
}

// The identity (no conversion object, or one that changes nothing) takes the integer paths:
// the same bytes, at every format and sample type.
TEST(PixelConversion, IdentityConversionGivesTheBytesOfNoConversion) {
    const ColourConversion identity = ColourSpaces::builtIn().conversion("srgb", "sRGB - Texture");
    ASSERT_TRUE(identity.isIdentity());
    for (const SampleType type : {SampleType::U8, SampleType::U16, SampleType::F32}) {
        const FileImage file = test::patternImage(9, 5, type);
        for (const PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
            const HostImage plain = fileToHost(file, format);
            EXPECT_EQ(fileToHost(file, format, nullptr, &identity).pixels, plain.pixels);
            EXPECT_EQ(hostToFile(plain, type, false, nullptr, &identity).u16, hostToFile(plain, type, false).u16);
            EXPECT_EQ(hostToFile(plain, type, false, nullptr, &identity).u8, hostToFile(plain, type, false).u8);
        }
    }
}

TEST(PixelConversion, ConvertedBandsOnWorkerThreadsGiveTheBytesOfOnePass) {
    inprocess::WorkerThreads threads(4);
    const ColourSpaces spaces = ColourSpaces::builtIn();
    const ColourConversion decode = spaces.conversion("srgb", "linear");
    const FileImage file = test::patternImage(23, 3 * kRowsPerBand + 7, SampleType::U16);
    for (const PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        const HostImage one = fileToHost(file, format, nullptr, &decode);
        EXPECT_EQ(fileToHost(file, format, &threads, &decode).pixels, one.pixels) << format;
        EXPECT_EQ(hostToFile(one, SampleType::U16, true, &threads, &decode).u16, hostToFile(one, SampleType::U16, true, nullptr, &decode).u16);
    }
}

TEST(HostPixels, DownsampleAveragesBlocksWithRoundingAndKeepsPartialEdges) {
    HostImage image = HostImage::make(5, 3, PF_PixelFormat_ARGB32, 3);  // padded rows, as hosts have
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) image.row(y)[x * 4 + c] = static_cast<uint8_t>(x * 10 + y + c);
    const HostImage half = downsampleBox(image, 2);
    ASSERT_EQ(half.width, 3);
    ASSERT_EQ(half.height, 2);
    // Block (0,0): x 0,1 and y 0,1 → mean of 0,10,1,11 = 5.5 → 6 (halves up).
    EXPECT_EQ(half.row(0)[0], 6);
    // The right edge block holds column 4 only: rows 0,1 → 40, 41 → 40.5 → 41.
    EXPECT_EQ(half.row(0)[2 * 4], 41);
    // The bottom block holds row 2 only: columns 0,1 → 2, 12 → 7.
    EXPECT_EQ(half.row(1)[0], 7);
    EXPECT_EQ(downsampleBox(image, 1).pixels, image.pixels);
}

TEST(HostPixels, DownsampleOfSixteenBitAndFloat) {
    for (PF_PixelFormat format : {PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
        HostImage image = HostImage::make(2, 2, format);
        image.setPixel(0, 0, {1.0f, 1.0f, 0.0f, 0.0f});
        image.setPixel(1, 1, {1.0f, 0.0f, 1.0f, 0.0f});
        const HostImage quarter = downsampleBox(image, 4);
        ASSERT_EQ(quarter.width, 1);
        EXPECT_FLOAT_EQ(quarter.pixel(0, 0)[0], 0.5f) << format;
        EXPECT_FLOAT_EQ(quarter.pixel(0, 0)[1], 0.25f) << format;
        EXPECT_FLOAT_EQ(quarter.pixel(0, 0)[2], 0.25f) << format;
    }
}

TEST(HostPixels, CropReachingOutsideIsTransparentThere) {
    HostImage image = HostImage::make(2, 2, PF_PixelFormat_ARGB64);
    image.fill({1.0f, 0.0f, 0.0f, 0.0f});
    const HostImage crop = cropImage(image, -1, 0, 2, 3);  // 3 × 3, the image shifted right by one
    ASSERT_EQ(crop.width, 3);
    ASSERT_EQ(crop.height, 3);
    EXPECT_EQ(crop.pixel(0, 0)[0], 0.0f);
    EXPECT_EQ(crop.pixel(1, 0)[0], 1.0f);
    EXPECT_EQ(crop.pixel(2, 1)[0], 1.0f);
    EXPECT_EQ(crop.pixel(1, 2)[0], 0.0f);
}

// Conversions in bands of rows on worker threads give the bytes of the same conversion done in
// one pass, at every pixel format and sample type, including the last, shorter band.
TEST(PixelConversion, BandsOnWorkerThreadsGiveTheBytesOfOnePass) {
    inprocess::WorkerThreads threads(4);
    const int32_t width = 37;
    const int32_t height = 3 * kRowsPerBand + 5;
    for (const SampleType type : {SampleType::U8, SampleType::U16, SampleType::F32}) {
        FileImage file = test::patternImage(width, height, type);
        file.premultiplied = type == SampleType::F32;
        for (const PF_PixelFormat format : {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
            SCOPED_TRACE(testing::Message() << "sample type " << bitsOf(type) << ", format " << format);
            const HostImage one = fileToHost(file, format);
            const HostImage banded = fileToHost(file, format, &threads);
            ASSERT_EQ(banded.pixels, one.pixels);
            for (const bool premultiplied : {false, true}) {
                const FileImage back = hostToFile(one, type, premultiplied);
                const FileImage backBanded = hostToFile(one, type, premultiplied, &threads);
                EXPECT_EQ(backBanded.u8, back.u8);
                EXPECT_EQ(backBanded.u16, back.u16);
                ASSERT_EQ(backBanded.f32.size(), back.f32.size());
                if (!back.f32.empty()) {  // bit for bit (memcmp gets no null pointer for an empty one)
                    EXPECT_EQ(0, std::memcmp(backBanded.f32.data(), back.f32.data(), back.f32.size() * sizeof(float)));
                }
            }
            for (const int factor : {2, 4})
                EXPECT_EQ(downsampleBox(one, factor, &threads).pixels, downsampleBox(one, factor).pixels);
        }
    }
}

}  // namespace
}  // namespace curlweave::runner
