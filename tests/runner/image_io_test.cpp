// Image files through the image library: every format and depth read back within its stated
// tolerance, data and display windows, colour metadata as other programs read it (checked with
// libspng and OpenEXR directly), and read errors.

#include "runner/image_io.h"

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>

#include "runner/pending_file.h"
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
    writeWholeFile(path("hand.png"), handMadePng16(bytes), "hand.png");
    const FileImage image = readImageFile(path("hand.png"));
    ASSERT_EQ(image.sampleType, SampleType::U16);
    EXPECT_EQ(image.u16, (std::vector<uint16_t>{0x1234, 0xABCD, 0x0001, 0xFF00}));
    // So the writer, whose output reads back equal, writes the file's order too.
    writeImageFile(path("again.png"), image);
    EXPECT_EQ(readImageFile(path("again.png")).u16, image.u16);
}

// A PNG written with libspng directly; returns its bytes.
std::vector<uint8_t> spngEncode(uint32_t width, uint32_t height, uint8_t colourType, const std::vector<uint8_t>& samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = colourType;
    spng_set_ihdr(ctx, &ihdr);
    EXPECT_EQ(spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t size = 0;
    int err = 0;
    auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &err));
    spng_ctx_free(ctx);
    std::vector<uint8_t> png(bytes, bytes + size);
    std::free(bytes);
    return png;
}

TEST_F(ImageIoTest, GreyPngsReadAsRGBAAndStraightAlphaStaysStraight) {
    writeWholeFile(path("grey.png"), spngEncode(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, {7, 200}), "grey.png");
    const FileImage grey = readImageFile(path("grey.png"));
    ASSERT_EQ(grey.sampleType, SampleType::U8);
    EXPECT_EQ(grey.u8, (std::vector<uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
    // Grey and alpha: the library would premultiply on reading unless told not to.
    writeWholeFile(path("ga.png"), spngEncode(1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, {200, 64}), "ga.png");
    EXPECT_EQ(readImageFile(path("ga.png")).u8, (std::vector<uint8_t>{200, 200, 200, 64}));
}

// A smooth image (JPEG's lossy coding stays near it) with alpha rising across it.
FileImage gradient(int width, int height, SampleType type) {
    FileImage image;
    image.width = width;
    image.height = height;
    image.sampleType = type;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v[4] = {x / float(width - 1), y / float(height - 1), 0.5f * (x + y) / float(width + height - 2),
                                0.25f + 0.75f * x / float(width - 1)};
            for (float f : v) {
                if (type == SampleType::U8) image.u8.push_back(static_cast<uint8_t>(std::lround(f * 255)));
                else if (type == SampleType::U16) image.u16.push_back(static_cast<uint16_t>(std::lround(f * 65535)));
                else image.f32.push_back(f);
            }
        }
    return image;
}

double sampleAt(const FileImage& image, size_t i) {
    switch (image.sampleType) {
        case SampleType::U8: return image.u8[i] / 255.0;
        case SampleType::U16: return image.u16[i] / 65535.0;
        default: return image.f32[i];
    }
}

// Every format at every depth it stores, read back as the stated tolerance allows (fractions of
// full scale). DPX and JPEG keep no alpha: what is written is the colour as given, and alpha
// reads back opaque.
TEST_F(ImageIoTest, EveryFormatAndDepthRoundTripsWithinItsTolerance) {
    struct Case {
        const char* name;
        SampleType type;
        bool half;
        int bits;           // as the file says it stores
        double tolerance;   // largest error of any sample
        bool alpha;
    };
    const Case cases[] = {
        {"a8.png", SampleType::U8, false, 8, 0.0, true},
        {"a16.png", SampleType::U16, false, 16, 0.0, true},
        {"a8.tif", SampleType::U8, false, 8, 0.0, true},
        {"a16.tif", SampleType::U16, false, 16, 0.0, true},
        {"af.tif", SampleType::F32, false, 32, 0.0, true},
        {"af.exr", SampleType::F32, false, 32, 0.0, true},
        {"ah.exr", SampleType::F32, true, 16, 1.0 / 2048, true},  // half: 11 significant bits
        {"a10.dpx", SampleType::U16, false, 10, 0.5 / 1023 + 1e-9, false},  // the nearest of 1024 steps
        {"a8.jpg", SampleType::U8, false, 8, 10.0 / 255, false},    // lossy: a few steps on a gradient
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileImage image = gradient(32, 16, c.type);
        image.premultiplied = fileKindOf(c.name) == FileKind::Exr;
        ImageWriteOptions options;
        options.half = c.half;
        writeImageFile(path(c.name), image, options);
        const StoredImage stored = readStoredImage(path(c.name));
        const FileImage& back = stored.image;
        ASSERT_EQ(back.width, 32);
        ASSERT_EQ(back.height, 16);
        EXPECT_EQ(stored.bitsPerSample, c.bits);
        EXPECT_EQ(back.premultiplied, image.premultiplied);
        EXPECT_EQ(back.sampleType, c.type);
        double worst = 0;
        for (size_t i = 0; i < image.sampleCount(); ++i) {
            const bool alpha = i % 4 == 3;
            const double expected = alpha && !c.alpha ? 1.0 : sampleAt(image, i);
            worst = std::max(worst, std::abs(sampleAt(back, i) - expected));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(ImageIoTest, TenBitDpxStoresTheNearestStepOfEachSample) {
    // 16-bit samples just below and above half a 10-bit step, and the steps' own values.
    FileImage image;
    image.width = 4;
    image.height = 1;
    image.sampleType = SampleType::U16;
    image.u16 = {0, 32, 31, 65535, 64, 65, 96, 65535, 65471, 65503, 65504, 65535, 32768, 32800, 32767, 65535};
    writeImageFile(path("s.dpx"), image);
    const FileImage back = readImageFile(path("s.dpx"));
    // Each sample read back is the nearest step k as k × 65535 / 1023, rounded.
    for (size_t i = 0; i < image.u16.size(); ++i) {
        if (i % 4 == 3) continue;
        const uint32_t step = (uint32_t{image.u16[i]} * 1023 + 32767) / 65535;
        EXPECT_NEAR(back.u16[i], step * 65535.0 / 1023, 1.0) << i;
    }
}

TEST_F(ImageIoTest, ExrDataWindowIsReadBackAndPlacedInTheDisplayWindow) {
    // The data window 400 × 300 at (100, 100) of a 640 × 480 frame.
    FileImage plate = gradient(400, 300, SampleType::F32);
    plate.premultiplied = true;
    plate.originX = 100;
    plate.originY = 100;
    plate.displayWidth = 640;
    plate.displayHeight = 480;
    writeImageFile(path("plate.exr"), plate);
    const StoredImage stored = readStoredImage(path("plate.exr"));
    EXPECT_EQ(stored.image.width, 400);
    EXPECT_EQ(stored.image.height, 300);
    EXPECT_EQ(stored.image.originX, 100);
    EXPECT_EQ(stored.image.originY, 100);
    EXPECT_EQ(stored.image.displayWidth, 640);
    EXPECT_EQ(stored.image.displayHeight, 480);

    const FileImage frame = readImageFile(path("plate.exr"));
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    const auto at = [&](const FileImage& image, int x, int y, int c) {
        return image.f32[(static_cast<size_t>(y) * image.width + x) * 4 + c];
    };
    EXPECT_EQ(at(frame, 100, 100, 3), at(plate, 0, 0, 3));
    EXPECT_EQ(at(frame, 499, 399, 0), at(plate, 399, 299, 0));
    EXPECT_EQ(at(frame, 99, 100, 3), 0.0f);   // left of the data window: transparent
    EXPECT_EQ(at(frame, 100, 400, 3), 0.0f);  // below it
}

TEST_F(ImageIoTest, DataWindowReachingOutsideTheFrameKeepsItsNegativeOriginAndIsCutOnPlacing) {
    // As --full-extent writes a halo: 12 × 8 pixels from (-2, -3) around a 6 × 4 frame.
    FileImage halo = gradient(12, 8, SampleType::F32);
    halo.premultiplied = true;
    halo.originX = -2;
    halo.originY = -3;
    halo.displayWidth = 6;
    halo.displayHeight = 4;
    writeImageFile(path("halo.exr"), halo);
    Imf::InputFile file(path("halo.exr").c_str());
    EXPECT_EQ(file.header().dataWindow().min, Imath::V2i(-2, -3));
    EXPECT_EQ(file.header().dataWindow().max, Imath::V2i(9, 4));
    EXPECT_EQ(file.header().displayWindow().min, Imath::V2i(0, 0));
    EXPECT_EQ(file.header().displayWindow().max, Imath::V2i(5, 3));
    const FileImage frame = readImageFile(path("halo.exr"));
    ASSERT_EQ(frame.width, 6);
    ASSERT_EQ(frame.height, 4);
    EXPECT_EQ(frame.f32[0], halo.f32[(3 * 12 + 2) * 4]);  // frame (0, 0) is data (2, 3)
}

TEST_F(ImageIoTest, ColourMetadataIsWhatOtherReadersSee) {
    ImageWriteOptions srgb;
    srgb.srgb = true;
    srgb.colourSpace = "sRGB - Texture";
    writeImageFile(path("s.png"), test::patternImage(3, 2, SampleType::U8), srgb);
    ImageWriteOptions linear;
    linear.linear = true;
    linear.colourSpace = "Linear Rec.709 (sRGB)";
    writeImageFile(path("l.png"), test::patternImage(3, 2, SampleType::U8), linear);
    const auto pngChunks = [&](const std::string& name, bool& hasSrgb, double& gamma) {
        const std::vector<uint8_t> bytes = readWholeFile(path(name));
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, bytes.data(), bytes.size());
        uint8_t intent = 0;
        hasSrgb = spng_get_srgb(ctx, &intent) == 0;
        uint32_t gama = 0;
        gamma = spng_get_gama_int(ctx, &gama) == 0 ? gama / 100000.0 : 0.0;
        spng_ctx_free(ctx);
    };
    bool hasSrgb = false;
    double gamma = 0;
    pngChunks("s.png", hasSrgb, gamma);
    EXPECT_TRUE(hasSrgb);
    EXPECT_NEAR(gamma, 0.45455, 1e-5);  // the gAMA that goes with sRGB
    pngChunks("l.png", hasSrgb, gamma);
    EXPECT_FALSE(hasSrgb);
    EXPECT_NEAR(gamma, 1.0, 1e-9);

    ImageWriteOptions exr;
    exr.colourSpace = "Linear Rec.709 (sRGB)";
    exr.hasChromaticities = true;
    exr.chromaticities = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    exr.half = true;
    exr.exrCompression = "piz";
    FileImage image = test::patternImage(5, 3, SampleType::F32);
    image.premultiplied = true;
    writeImageFile(path("c.exr"), image, exr);
    Imf::InputFile file(path("c.exr").c_str());
    ASSERT_TRUE(Imf::hasChromaticities(file.header()));
    const Imf::Chromaticities c = Imf::chromaticities(file.header());
    EXPECT_FLOAT_EQ(c.red.x, 0.64f);
    EXPECT_FLOAT_EQ(c.green.y, 0.60f);
    EXPECT_FLOAT_EQ(c.blue.x, 0.15f);
    EXPECT_FLOAT_EQ(c.white.y, 0.3290f);
    EXPECT_EQ(file.header().compression(), Imf::PIZ_COMPRESSION);
    EXPECT_EQ(file.header().channels().findChannel("R")->type, Imf::HALF);
    const StoredImage stored = readStoredImage(path("c.exr"));
    EXPECT_EQ(stored.colourSpace, "Linear Rec.709 (sRGB)");
    EXPECT_EQ(stored.compression, "piz");
    EXPECT_EQ(stored.chromaticities, std::vector<float>(exr.chromaticities.begin(), exr.chromaticities.end()));
}

TEST_F(ImageIoTest, SameFrameWrittenTwiceIsTheSameFile) {
    // TIFF and EXR writers stamp the time unless told otherwise; frames must not differ by it.
    FileImage f = test::patternImage(4, 4, SampleType::F32);
    f.premultiplied = true;
    for (const std::string name : {"t.tif", "t.exr"}) {
        writeImageFile(path("1" + name), f);
        ::sleep(1);  // the stamp counts seconds
        writeImageFile(path("2" + name), f);
        EXPECT_EQ(readWholeFile(path("1" + name)), readWholeFile(path("2" + name))) << name;
    }
}

TEST_F(ImageIoTest, AssociatedAlphaTiffAndGreyExrAreRecognised) {
    // Written with the library directly: a TIFF that says its colour is premultiplied, and an
    // EXR of grey (Y) and alpha.
    {
        OIIO::ImageSpec spec(1, 1, 4, OIIO::TypeDesc::UINT8);
        auto out = OIIO::ImageOutput::create(path("pre.tif"));
        ASSERT_TRUE(out && out->open(path("pre.tif"), spec));
        const uint8_t px[4] = {50, 60, 70, 128};
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px) && out->close());
    }
    EXPECT_TRUE(readImageFile(path("pre.tif")).premultiplied);
    {
        OIIO::ImageSpec spec(2, 1, 2, OIIO::TypeDesc::FLOAT);
        spec.channelnames = {"Y", "A"};
        spec.alpha_channel = 1;
        auto out = OIIO::ImageOutput::create(path("grey.exr"));
        ASSERT_TRUE(out && out->open(path("grey.exr"), spec));
        const float px[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px) && out->close());
    }
    EXPECT_EQ(readImageFile(path("grey.exr")).f32, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.5f, 0.75f, 0.75f, 0.75f, 1.0f}));
}

TEST_F(ImageIoTest, ReadErrorsNameTheFileAndAreInputErrors) {
    for (const std::string junk : {"junk.png", "junk.exr", "junk.tif", "junk.dpx", "junk.jpg"}) std::ofstream(path(junk)) << "not an image";
    std::filesystem::create_directory(path("folder.png"));
    ASSERT_EQ(::mkfifo(path("fifo.exr").c_str(), 0600), 0);  // opening it would block forever
    const std::pair<std::string, std::string> cases[] = {
        {"missing.png", "no such file"},          {"junk.png", "not a readable PNG file"},
        {"junk.exr", "not a readable EXR file"},  {"junk.tif", "not a readable TIFF file"},
        {"junk.dpx", "not a readable DPX file"},  {"junk.jpg", "not a readable JPEG file"},
        {"picture.bmp", "unsupported image type"}, {"folder.png", "not a regular file"},
        {"fifo.exr", "not a regular file"},
    };
    for (const auto& [name, why] : cases) {
        try {
            readImageFile(path(name));
            ADD_FAILURE() << name << " was read";
        } catch (const RunnerError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.status(), ExitStatus::InputFile) << name;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_NE(message.find("'" + path(name) + "': " + why), std::string::npos) << message;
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
    for (const std::string name : {"x.png", "x.exr", "x.tif", "x.dpx", "x.jpg"}) {
        FileImage image = test::patternImage(2, 2, fileKindOf(name) == FileKind::Exr ? SampleType::F32
                                                   : fileKindOf(name) == FileKind::Dpx ? SampleType::U16
                                                                                       : SampleType::U8);
        try {
            writeImageFile(path("no/such/folder/" + name), image);
            ADD_FAILURE() << name;
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::OutputWrite) << name;
            EXPECT_NE(std::string(e.what()).find("no/such/folder/" + name + "'"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

TEST_F(ImageIoTest, PendingFileMovesIntoPlaceOnlyOnCommit) {
    {
        PendingFile pending(path("f.png"));
        writeBytes(pending.fd(), std::vector<uint8_t>{1, 2, 3}.data(), 3, "f.png");
        EXPECT_TRUE(fileExists(pending.temporaryPath()));
        EXPECT_FALSE(fileExists(path("f.png")));
    }  // dropped without commit
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    PendingFile pending(path("f.png"));
    EXPECT_EQ(std::filesystem::path(pending.temporaryPath()).extension(), ".png");  // the type stays plain to see
    writeBytes(pending.fd(), std::vector<uint8_t>{1, 2, 3}.data(), 3, "f.png");
    pending.commit();
    EXPECT_EQ(readWholeFile(path("f.png")), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace curlweave::runner
