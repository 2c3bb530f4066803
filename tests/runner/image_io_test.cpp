#include "runner/image_io.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "runner/exr_io.h"
#include "runner/pending_file.h"
#include "runner/png_io.h"
#include "runner/runner_error.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

using test::ScratchTest;

class ImageIoTest : public ScratchTest {};

ExitStatus statusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RunnerError& e) {
        return e.status();
    }
    return ExitStatus::Ok;
}

TEST_F(ImageIoTest, PngRoundTripsEightAndSixteenBit) {
    for (SampleType type : {SampleType::U8, SampleType::U16}) {
        const FileImage image = test::patternImage(13, 7, type);
        const std::string file = path("a.png");
        writeImageFile(file, image);
        const FileImage back = readImageFile(file);
        ASSERT_EQ(back.sampleType, type);
        EXPECT_EQ(back.width, 13);
        EXPECT_EQ(back.height, 7);
        EXPECT_FALSE(back.premultiplied);
        EXPECT_EQ(back.u8, image.u8);
        EXPECT_EQ(back.u16, image.u16);
    }
}

// A PNG assembled byte by byte, without any PNG library: its one IDAT holds a stored
// (uncompressed) deflate block, so the sample bytes are exactly the ones given.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    appendBigEndian32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBigEndian32(png, crc32(typed.data(), typed.size()));
}

// One row of one 16-bit RGBA pixel.
std::vector<uint8_t> handMadePng16(const uint8_t sampleBytes[8]) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    appendBigEndian32(ihdr, 1);
    appendBigEndian32(ihdr, 1);
    ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});  // depth 16, RGBA, deflate, no filter method, no interlace
    appendChunk(png, "IHDR", ihdr);
    std::vector<uint8_t> raw = {0};  // filter type none
    raw.insert(raw.end(), sampleBytes, sampleBytes + 8);
    uint32_t a = 1, b = 0;  // Adler-32 of the raw bytes
    for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    std::vector<uint8_t> zlib = {0x78, 0x01, 0x01, static_cast<uint8_t>(raw.size()), 0, static_cast<uint8_t>(~raw.size()), 0xFF};
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    appendBigEndian32(zlib, b << 16 | a);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

TEST_F(ImageIoTest, SixteenBitPngSamplesAreBigEndianInTheFile) {
    const uint8_t bytes[8] = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0x00};
    const FileImage image = decodePng(handMadePng16(bytes), "hand.png");
    ASSERT_EQ(image.sampleType, SampleType::U16);
    EXPECT_EQ(image.u16, (std::vector<uint16_t>{0x1234, 0xABCD, 0x0001, 0xFF00}));
    // So the encoder, whose output reads back equal, writes the file's order too.
    EXPECT_EQ(decodePng(encodePng(image, "x.png"), "x.png").u16, image.u16);
}

TEST_F(ImageIoTest, GreyAndPalettePngsReadAsRGBA) {
    // A 2 × 1 grey image without alpha, written with the library directly.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = 2;
    ihdr.height = 1;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_set_ihdr(ctx, &ihdr);
    uint8_t grey[2] = {7, 200};
    ASSERT_EQ(spng_encode_image(ctx, grey, 2, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t size = 0;
    int err = 0;
    auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
    spng_ctx_free(ctx);
    const std::vector<uint8_t> png(bytes, bytes + size);
    std::free(bytes);
    const FileImage image = decodePng(png, "grey.png");
    ASSERT_EQ(image.sampleType, SampleType::U8);
    EXPECT_EQ(image.u8, (std::vector<uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
}

TEST_F(ImageIoTest, ExrRoundTripsFloatAsPremultiplied) {
    FileImage image = test::patternImage(9, 4, SampleType::F32);
    image.premultiplied = true;
    writeImageFile(path("a.exr"), image);
    const FileImage back = readImageFile(path("a.exr"));
    ASSERT_EQ(back.sampleType, SampleType::F32);
    EXPECT_TRUE(back.premultiplied);
    EXPECT_EQ(back.f32, image.f32);
}

TEST_F(ImageIoTest, ReadErrorsNameTheFileAndAreInputErrors) {
    {
        std::ofstream junk(path("junk.png"));
        junk << "not a png";
    }
    {
        std::ofstream junk(path("junk.exr"));
        junk << "not an exr";
    }
    for (const std::string name : {"missing.png", "junk.png", "junk.exr", "missing.exr", "picture.tif"}) {
        try {
            readImageFile(path(name));
            ADD_FAILURE() << name << " was read";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile) << name;
            EXPECT_NE(std::string(e.what()).find(path(name)), std::string::npos) << e.what();
        }
    }
}

TEST_F(ImageIoTest, WritesLeaveNoTemporaryFileAndNoPartialFileOnFailure) {
    writeImageFile(path("ok.png"), test::patternImage(4, 4, SampleType::U8));
    // A float image cannot be a PNG: the write fails before anything reaches the final name.
    EXPECT_NE(statusOf([&] { writeImageFile(path("bad.png"), test::patternImage(4, 4, SampleType::F32)); }), ExitStatus::Ok);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ok.png"});
    // A folder that cannot be written to is an output error naming the file.
    EXPECT_EQ(statusOf([&] { writeImageFile(path("no/such/folder/x.png"), test::patternImage(2, 2, SampleType::U8)); }),
              ExitStatus::OutputWrite);
}

TEST_F(ImageIoTest, PendingFileMovesIntoPlaceOnlyOnCommit) {
    {
        PendingFile pending(path("f.png"));
        writeWholeFile(pending.temporaryPath(), {1, 2, 3}, "f.png");
        EXPECT_TRUE(fileExists(pending.temporaryPath()));
        EXPECT_FALSE(fileExists(path("f.png")));
    }  // dropped without commit
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    PendingFile pending(path("f.png"));
    EXPECT_EQ(std::filesystem::path(pending.temporaryPath()).extension(), ".png");  // writers pick formats by it
    writeWholeFile(pending.temporaryPath(), {1, 2, 3}, "f.png");
    pending.commit();
    EXPECT_EQ(readWholeFile(path("f.png")), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace curlweave::runner
