// End to end through the real executable: plates and mattes in the pipeline's formats, what the
// host sees of each layer in either working space (shown by the probe effect, written out raw),
// outputs in their own colour spaces, data windows in and out, and the new errors.

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "e2e_support.h"
#include "runner/child_process.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using test::blockImage8;
using test::containsText;

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

class RenderColourTest : public test::CliTest {
protected:
    std::vector<std::string> probe(std::vector<std::string> args) {
        args.insert(args.begin(), {"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q"});
        return args;
    }
    // Float RGBA of the raw EXR the probe wrote (premultiplied, as EXR is).
    FileImage rawExr(const std::string& name) { return readImageFile(path(name)); }
};

TEST_F(RenderColourTest, PlateWithADataWindowLandsAtItsPlaceInTheFrame) {
    // A plate whose data window is 400 × 300 at (100, 100) of a 640 × 480 frame.
    FileImage plate;
    plate.width = 400;
    plate.height = 300;
    plate.originX = plate.originY = 100;
    plate.displayWidth = 640;
    plate.displayHeight = 480;
    plate.sampleType = SampleType::F32;
    plate.premultiplied = true;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) plate.f32.insert(plate.f32.end(), {x / 800.0f, y / 600.0f, 0.25f, 1.0f});
    writeImageFile(path("plate.exr"), plate);
    // Through a linear host to a linear EXR nothing is converted: the values come back exactly.
    const auto r = run(probe({"-s", path("plate.exr"), "--working-space", "linear", "-f", "1", "-o", path("out.exr")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const StoredImage out = readStoredImage(path("out.exr"));
    ASSERT_EQ(out.image.width, 640);
    ASSERT_EQ(out.image.height, 480);
    EXPECT_EQ(out.image.originX, 0);
    const auto at = [](const FileImage& image, int x, int y) { return image.f32.data() + (static_cast<size_t>(y) * image.width + x) * 4; };
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {399, 0}, {17, 123}, {399, 299}})
        for (int c = 0; c < 4; ++c) EXPECT_EQ(at(out.image, 100 + x, 100 + y)[c], at(plate, x, y)[c]) << x << "," << y;
    EXPECT_EQ(at(out.image, 99, 100)[3], 0.0f);
    EXPECT_EQ(at(out.image, 500, 400)[3], 0.0f);
}

TEST_F(RenderColourTest, WhatTheHostSeesOfEachLayerInEitherWorkingSpace) {
    const FileImage layer = blockImage8(6, 4, 2);
    writeImageFile(path("src.png"), layer);
    writeImageFile(path("int.png"), blockImage8(6, 4, 7));
    // Raw EXR output shows the host's own values (premultiplied, as EXR stores them).
    const auto hostSees = [&](const std::string& show, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-s", path("src.png"), "-i", path("int.png"), "--set", "Show=" + show, "-d", "32",
                                         "--output-colorspace", "raw", "-y", "-f", "1", "-o", path("seen.exr")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = run(probe(args));
        EXPECT_EQ(r.status, 0) << r.err;
        return readImageFile(path("seen.exr"));
    };
    const FileImage interference = blockImage8(6, 4, 7);
    const struct {
        std::string show;
        const FileImage* file;
        std::vector<std::string> extra;
        bool linear;
    } cases[] = {
        {"Collider", &layer, {}, false},                                         // sRGB host: an sRGB file as stored
        {"Interference", &interference, {}, false},
        {"Collider", &layer, {"--working-space", "linear"}, true},              // linear host: decoded
        {"Interference", &interference, {"--working-space", "linear"}, true},
        {"Interference", &interference, {"--working-space", "linear", "--interference-colorspace", "raw"}, false},
    };
    for (const auto& c : cases) {
        std::string label = c.show;
        for (const std::string& e : c.extra) label += " " + e;
        SCOPED_TRACE(label);
        const FileImage seen = hostSees(c.show, c.extra);
        ASSERT_EQ(seen.f32.size(), c.file->u8.size());
        for (size_t i = 0; i < seen.f32.size(); i += 4) {
            const float a = c.file->u8[i + 3] / 255.0f;
            EXPECT_FLOAT_EQ(seen.f32[i + 3], a);  // alpha, which shapes the lines, is never converted
            for (int k = 0; k < 3; ++k) {
                const double v = c.file->u8[i + k] / 255.0;
                EXPECT_NEAR(seen.f32[i + k], (c.linear ? srgbToLinear(v) : v) * a, 2e-6) << i + k;
            }
        }
    }
    // And an 8-bit PNG through a linear float host comes back to the same values (in 16 bits:
    // -d 32 writes 16-bit PNG).
    const auto r = run(probe({"-s", path("src.png"), "--working-space", "linear", "-d", "32", "-f", "1", "-o", path("back.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const FileImage back = readImageFile(path("back.png"));
    ASSERT_EQ(back.u16.size(), layer.u8.size());
    for (size_t i = 0; i < back.u16.size(); ++i) EXPECT_EQ(back.u16[i], layer.u8[i] * 257) << i;
}

TEST_F(RenderColourTest, EachOutputInItsOwnColourSpaceWithItsMetadata) {
    writeImageFile(path("src.png"), test::solidImage8(4, 2, 128, 64, 255, 255));
    const auto r = run(probe({"-s", path("src.png"), "-f", "1", "-o", path("lin.exr"), "-o", path("srgb.exr"), "-o", path("o.png"),
                              "--output-colorspace", path("srgb.exr") + "=srgb", "--half", "--exr-compression", "dwaa"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const StoredImage lin = readStoredImage(path("lin.exr"));
    const StoredImage srgb = readStoredImage(path("srgb.exr"));
    EXPECT_EQ(lin.colourSpace, "Linear Rec.709 (sRGB)");
    EXPECT_EQ(srgb.colourSpace, "sRGB - Texture");
    EXPECT_EQ(lin.bitsPerSample, 16);  // half
    EXPECT_EQ(lin.compression.rfind("dwaa", 0), 0u) << lin.compression;
    EXPECT_NEAR(lin.image.f32[0], srgbToLinear(128 / 255.0), 1e-3);   // half precision
    EXPECT_NEAR(srgb.image.f32[0], 128 / 255.0, 1e-3);
    Imf::InputFile file(path("lin.exr").c_str());
    ASSERT_TRUE(Imf::hasChromaticities(file.header()));
    EXPECT_FLOAT_EQ(Imf::chromaticities(file.header()).red.x, 0.64f);
    EXPECT_EQ(readImageFile(path("o.png")).u8, test::solidImage8(4, 2, 128, 64, 255, 255).u8);
}

// The pipeline's pair: a DPX plate and a TIFF matte in, a half EXR and a tagged MOV out.
TEST_F(RenderColourTest, DpxPlateAndTiffMatteToHalfExrAndMov) {
    FileImage plate = test::solidImage8(8, 6, 0, 0, 0, 255);
    plate.sampleType = SampleType::U16;
    plate.u16.clear();
    for (size_t i = 0; i < plate.u8.size(); ++i) plate.u16.push_back(i % 4 == 3 ? 65535 : static_cast<uint16_t>(i * 997 % 65536));
    plate.u8.clear();
    writeImageFile(path("plate.0001.dpx"), plate);
    const FileImage matte = blockImage8(8, 6, 4);
    writeImageFile(path("matte.0001.tif"), matte);
    std::vector<std::string> args = {"-s", path("plate.####.dpx"), "-c", path("matte.####.tif"), "--set", "Show=Collider",
                                     "--half", "-o", path("out.####.exr")};
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (!ffmpeg.empty()) args.insert(args.end(), {"-o", path("out.mov")});
    const auto r = run(probe(args));
    ASSERT_EQ(r.status, 0) << r.err;
    const StoredImage exr = readStoredImage(path("out.0001.exr"));
    EXPECT_EQ(exr.bitsPerSample, 16);
    EXPECT_EQ(exr.chromaticities.size(), 8u);
    // The matte's alpha exactly (to half precision); its colour decoded to scene-linear.
    for (size_t i = 3; i < exr.image.f32.size(); i += 4) EXPECT_NEAR(exr.image.f32[i], matte.u8[i] / 255.0f, 1e-3) << i;
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed: the MOV half of this test needs it";
    EXPECT_TRUE(std::filesystem::exists(path("out.mov")));
}

TEST_F(RenderColourTest, ColourAndFormatErrorsAreOneLineWithTheirStatus) {
    writeImageFile(path("src.png"), test::solidImage8(4, 2, 1, 2, 3, 255));
    std::filesystem::create_directory(path("folder.png"));
    std::ofstream(path("junk.dpx")) << "junk";
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
    const auto quoted = [&](const std::string& name) {
        std::string q(1, '\'');
        q += path(name);
        q += '\'';
        return q;
    };
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        ExitStatus status;
        std::string mentions;
    };
    const Case cases[] = {
        {probe({"-s", path("src.png"), "--working-space", "rec2020", "-o", path("o.png")}), {}, ExitStatus::Usage,
         "--working-space 'rec2020': no such colour space in the built-in colour config"},
        {probe({"-s", path("src.png"), "--source-colorspace", "log", "-o", path("o.png")}), {}, ExitStatus::Usage,
         "--source-colorspace 'log': no such colour space"},
        {probe({"-s", path("src.png"), "--output-colorspace", "x.exr=linear", "-o", path("o.png")}), {}, ExitStatus::Usage,
         "--output-colorspace 'x.exr=linear': no output 'x.exr'"},
        {probe({"-s", path("src.png"), "--output-colorspace", "acescg", "-o", path("o.png")}), {}, ExitStatus::Usage,
         "--output-colorspace for '" + path("o.png") + "' 'acescg': no such colour space"},
        {probe({"-s", path("src.png"), "--exr-compression", "lzma", "-o", path("o.exr")}), {}, ExitStatus::Usage, "--exr-compression"},
        {probe({"-s", path("src.png"), "-o", path("o.png")}), {{"OCIO", path("missing.ocio")}}, ExitStatus::InputFile,
         "the OCIO config " + quoted("missing.ocio") + " (from $OCIO) cannot be loaded"},
        {probe({"-s", path("folder.png"), "-o", path("o.png")}), {}, ExitStatus::InputFile,
         quoted("folder.png") + ": not a regular file"},
        {probe({"-s", path("junk.dpx"), "-o", path("o.png")}), {}, ExitStatus::InputFile,
         quoted("junk.dpx") + ": not a readable DPX file"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args, c.env);
        std::string command;
        for (const std::string& a : c.args) command += a + " ";
        EXPECT_EQ(r.status, exitCode(c.status)) << command << "\n" << r.err;
        EXPECT_TRUE(containsText(r.err, c.mentions)) << command << "\nwanted: " << c.mentions << "\ngot: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("curlweave: error: ", 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("o.png")));
    }
}

#ifdef CURLWEAVE_PLUGIN_PATH

// --full-extent: the halo's pixels beyond the frame go to an EXR at a negative data-window
// origin inside a display window of the frame; a PNG holds the same pixels from its corner.
TEST_F(RenderColourTest, FullExtentExrKeepsTheHaloAtANegativeOrigin) {
    const auto r = run({"render", "--plugin", CURLWEAVE_PLUGIN_PATH, "--size", "96x64", "-f", "3", "-q", "--full-extent",
                        "--set", "Domain Mode=Outside (Exterior Halo)", "--set", "Outer Shell Distance (px)=40", "--set",
                        "Confine to Comp Boundaries=off", "-o", path("halo.exr"), "-o", path("halo.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Imf::InputFile file(path("halo.exr").c_str());
    const Imath::Box2i data = file.header().dataWindow(), display = file.header().displayWindow();
    EXPECT_EQ(display.min, Imath::V2i(0, 0));
    EXPECT_EQ(display.max, Imath::V2i(95, 63));
    EXPECT_LT(data.min.x, 0);
    EXPECT_LT(data.min.y, 0);
    EXPECT_GT(data.max.x, 95);
    EXPECT_GT(data.max.y, 63);
    const FileImage png = readImageFile(path("halo.png"));
    EXPECT_EQ(png.width, data.max.x - data.min.x + 1);
    EXPECT_EQ(png.height, data.max.y - data.min.y + 1);
}

#endif

}  // namespace
}  // namespace curlweave::runner
