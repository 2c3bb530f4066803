// End to end through the real executable with the probe effect, which shows one of its layers
// exactly as the renderer handed it over: what each input kind and bit depth becomes, where
// layers are placed, what reaches the plug-in at half and quarter resolution, and which frames
// of a sequence arrive.

#include <gtest/gtest.h>

#include <cmath>

#include "e2e_support.h"
#include "runner/pixel_conversion.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using test::blockImage8;
using test::containsText;

class RenderLayersTest : public test::CliTest {
protected:
    std::vector<std::string> probe(std::vector<std::string> args) {
        args.insert(args.begin(), {"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q"});
        return args;
    }
};

TEST_F(RenderLayersTest, EightBitPngPassesThroughUnchanged) {
    const FileImage source = blockImage8(13, 9, 1);
    writeImageFile(path("in.png"), source);
    const auto r = run(probe({"-s", path("in.png"), "-f", "1", "-o", path("out.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const FileImage out = readImageFile(path("out.png"));
    EXPECT_EQ(out.sampleType, SampleType::U8);
    EXPECT_EQ(out.u8, source.u8);
}

TEST_F(RenderLayersTest, SixteenBitPngKeepsEveryHostStep) {
    // Values on the host's 16-bit grid (0..32768) survive the trip through the file exactly.
    FileImage source;
    source.width = 7;
    source.height = 3;
    source.sampleType = SampleType::U16;
    for (size_t i = 0; i < source.sampleCount(); ++i) source.u16.push_back(host16ToFile16(static_cast<uint16_t>(i * 1543 % 32769)));
    writeImageFile(path("in_0001.png"), source);
    const auto r = run(probe({"-s", path("in_%04d.png"), "-d", "16", "-o", path("out_####.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const FileImage out = readImageFile(path("out_0001.png"));
    EXPECT_EQ(out.sampleType, SampleType::U16);
    EXPECT_EQ(out.u16, source.u16);
}

// sRGB's decoding curve (IEC 61966-2-1), as a reference for the colour conversions.
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST_F(RenderLayersTest, ExrFloatStaysPremultipliedFloatAndSceneLinear) {
    FileImage source;
    source.width = 5;
    source.height = 2;
    source.sampleType = SampleType::F32;
    source.premultiplied = true;
    // Alphas that divide exactly, so straight and back is exact; colour over alpha 0 is lost.
    const float alphas[5] = {1.0f, 0.5f, 0.25f, 1.0f, 0.0f};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            const float a = alphas[x];
            source.f32.insert(source.f32.end(), {0.3f * a, (0.1f + 0.2f * y) * a, 0.7f * a, a});
        }
    writeImageFile(path("in.0001.exr"), source);
    writeImageFile(path("in.0002.exr"), source);
    // A host working in linear sees the file's values: the same floats come back, bit for bit.
    auto r = run(probe({"-s", path("in.####.exr"), "--working-space", "linear", "-o", path("lin.####.exr")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"in.0001.exr", "in.0002.exr", "lin.0001.exr", "lin.0002.exr"}));
    FileImage out = readImageFile(path("lin.0002.exr"));
    ASSERT_EQ(out.sampleType, SampleType::F32);
    EXPECT_EQ(out.f32, source.f32);
    // An sRGB host (the default) sees them encoded, and they are decoded again on the way out:
    // the same to within float rounding through the two curves.
    r = run(probe({"-s", path("in.####.exr"), "-f", "2", "-o", path("srgb.exr")}));
    ASSERT_EQ(r.status, 0) << r.err;
    out = readImageFile(path("srgb.exr"));
    ASSERT_EQ(out.f32.size(), source.f32.size());
    for (size_t i = 0; i < out.f32.size(); ++i) EXPECT_NEAR(out.f32[i], source.f32[i], 3e-7) << i;
}

TEST_F(RenderLayersTest, DepthsConvertBetweenFileKinds) {
    const FileImage source = blockImage8(4, 4, 3);
    writeImageFile(path("in.png"), source);
    // 8-bit sRGB PNG into a float render written as (scene-linear) EXR: decoded from sRGB,
    // premultiplied by alpha.
    auto r = run(probe({"-s", path("in.png"), "-f", "1", "-o", path("out.exr")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const FileImage exr = readImageFile(path("out.exr"));
    for (size_t i = 0; i < exr.f32.size(); i += 4) {
        const float a = source.u8[i + 3] / 255.0f;
        EXPECT_FLOAT_EQ(exr.f32[i + 3], a);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(exr.f32[i + c], srgbToLinear(source.u8[i + c] / 255.0) * a, 2e-6);
    }
    // The same into a 16-bit PNG: v × 257, give or take the one step of the host's coarser
    // 16-bit grid (0..32768).
    r = run(probe({"-s", path("in.png"), "-f", "1", "-d", "16", "-o", path("out16.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const FileImage png16 = readImageFile(path("out16.png"));
    for (size_t i = 0; i < png16.u16.size(); ++i) EXPECT_NEAR(png16.u16[i], source.u8[i] * 257, 1) << i;
}

TEST_F(RenderLayersTest, LowerResolutionsShrinkLayersAndOffsetsAsAHostDoes) {
    const FileImage source = blockImage8(16, 12, 0, 4);
    const FileImage collider = blockImage8(8, 4, 5, 4);
    writeImageFile(path("src.png"), source);
    writeImageFile(path("col.png"), collider);
    for (const auto& [resolution, factor] : std::vector<std::pair<std::string, int>>{{"full", 1}, {"half", 2}, {"quarter", 4}}) {
        const std::string out = path(resolution + ".png");
        const auto r = run(probe({"-s", path("src.png"), "-c", path("col.png"), "--collider-offset", "4,8", "--set", "Show=Collider",
                                  "-r", resolution, "-f", "1", "-o", out}));
        ASSERT_EQ(r.status, 0) << r.err;
        const FileImage image = readImageFile(out);
        ASSERT_EQ(image.width, 16 / factor) << resolution;
        ASSERT_EQ(image.height, 12 / factor) << resolution;
        // The collider's 4 × 4 blocks are single pixels at quarter resolution; its corner lies at
        // (4, 8) / factor; everything else is transparent.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const int cx = x * factor - 4, cy = y * factor - 8;
                const uint8_t* p = image.u8.data() + (y * image.width + x) * 4;
                if (cx >= 0 && cx < 8 && cy >= 0 && cy < 4) {
                    const uint8_t* q = collider.u8.data() + (cy * 8 + cx) * 4;
                    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(q, q + 4)) << resolution << " " << x << "," << y;
                } else {
                    EXPECT_EQ(p[3], 0) << resolution << " " << x << "," << y;
                }
            }
    }
}

TEST_F(RenderLayersTest, PreviousColliderIsTheFrameBeforeAndAbsentBeforeTheFirst) {
    writeImageFile(path("src.png"), blockImage8(4, 4, 0));
    for (int f = 1; f <= 3; ++f) writeImageFile(path(test::numbered("col_", f, ".png")), test::solidImage8(4, 4, static_cast<uint8_t>(f * 50), 0, 0, 255));
    const auto r = run(probe({"-s", path("src.png"), "-c", path("col_#.png"), "--set", "Show=Previous Collider", "-f", "1-3",
                              "-o", path("prev_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("prev_1.png")).u8[3], 0);  // no frame 0: no previous collider
    EXPECT_EQ(readImageFile(path("prev_2.png")).u8[0], 50);
    EXPECT_EQ(readImageFile(path("prev_3.png")).u8[0], 100);
}

TEST_F(RenderLayersTest, ColliderDefaultsToTheSourceAndNoneRemovesIt) {
    const FileImage source = blockImage8(6, 4, 2);
    writeImageFile(path("src.png"), source);
    auto r = run(probe({"-s", path("src.png"), "--set", "Show=Collider", "-f", "1", "-o", path("self.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("self.png")).u8, source.u8);
    r = run(probe({"-s", path("src.png"), "-c", "none", "--set", "Show=Collider", "-f", "1", "-o", path("none.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("none.png")).u8, std::vector<uint8_t>(source.u8.size(), 0));
    // The interference layer is none unless given.
    r = run(probe({"-s", path("src.png"), "--set", "Show=Interference", "-f", "1", "-o", path("noint.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("noint.png")).u8, std::vector<uint8_t>(source.u8.size(), 0));
    writeImageFile(path("int.png"), blockImage8(6, 4, 9));
    r = run(probe({"-s", path("src.png"), "-i", path("int.png"), "--set", "Show=Interference", "-f", "1", "-o", path("int_out.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("int_out.png")).u8, blockImage8(6, 4, 9).u8);
}

TEST_F(RenderLayersTest, RangesStepsListsAndTheSequenceOnDisk) {
    for (int f = 1; f <= 6; ++f) writeImageFile(path(test::numbered("s", f, ".png")), test::solidImage8(2, 2, static_cast<uint8_t>(f), 0, 0, 255));
    auto r = run(probe({"-s", path("s%d.png"), "-f", "2-6x2", "-o", path("a/o%02d.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("a")), (std::vector<std::string>{"o02.png", "o04.png", "o06.png"}));
    EXPECT_EQ(readImageFile(path("a/o04.png")).u8[0], 4);  // frame 4 of the source, not the second frame rendered
    r = run(probe({"-s", path("s%d.png"), "-f", "5,1-2", "-o", path("b/o#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("b")), (std::vector<std::string>{"o1.png", "o2.png", "o5.png"}));
    // Without --frames: every frame the sequence has.
    r = run(probe({"-s", path("s#.png"), "-o", path("c/o####.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("c")).size(), 6u);
}

// A still plate over a matte sequence numbered from 0000: the frames are the matte's.
TEST_F(RenderLayersTest, AStillSourceTakesItsFramesFromTheColliderOrInterferenceSequence) {
    writeImageFile(path("plate.png"), test::solidImage8(2, 2, 9, 9, 9, 255));
    for (int f = 0; f <= 3; ++f) writeImageFile(path(test::numbered("matte_000", f, ".png")), test::solidImage8(2, 2, 1, 1, 1, 255));
    for (int f = 5; f <= 6; ++f) writeImageFile(path(test::numbered("wind_", f, ".png")), test::solidImage8(2, 2, 1, 1, 1, 255));
    auto r = run(probe({"-s", path("plate.png"), "-c", path("matte_####.png"), "-o", path("c/o_####.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("c")), (std::vector<std::string>{"o_0000.png", "o_0001.png", "o_0002.png", "o_0003.png"}));
    r = run(probe({"-s", path("plate.png"), "-i", path("wind_#.png"), "-o", path("i/o_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("i")), (std::vector<std::string>{"o_5.png", "o_6.png"}));
}

// A sequence with frames 1, 2, 4 and 6: the gaps are an error unless --missing says what to
// show there (the collider's frames as the probe shows them: red 10 × the frame read).
TEST_F(RenderLayersTest, GapsInASequenceAreAnErrorOrHeldOrBlack) {
    writeImageFile(path("src.png"), test::solidImage8(2, 2, 9, 9, 9, 255));
    for (int f : {1, 2, 4, 6}) writeImageFile(path(test::numbered("col_", f, ".png")), test::solidImage8(2, 2, static_cast<uint8_t>(10 * f), 0, 0, 255));
    auto r = run(probe({"-s", path("col_#.png"), "-o", path("e/o_#.png")}));
    EXPECT_EQ(r.status, exitCode(ExitStatus::InputFile));
    EXPECT_TRUE(containsText(r.err, "the source '" + path("col_#.png") + "' has gaps in the frame range: no frames 3, 5 ('" +
                                        path("col_3.png") + "': no such file)"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("e")));
    struct Case {
        std::string missing;
        std::vector<int> red;  // frames 1 to 7
        int alpha3;
    };
    for (const Case& c : {Case{"hold", {10, 20, 20, 40, 40, 60, 60}, 255}, Case{"black", {10, 20, 0, 40, 0, 60, 0}, 0}}) {
        r = run(probe({"-s", path("src.png"), "-c", path("col_#.png"), "-f", "1-7", "--missing", c.missing, "--set",
                       "Show=Collider", "-o", path(c.missing + "/o_#.png")}));
        ASSERT_EQ(r.status, 0) << r.err;
        for (int f = 1; f <= 7; ++f) {
            const FileImage out = readImageFile(path(c.missing + test::numbered("/o_", f, ".png")));
            EXPECT_EQ(out.u8[0], c.red[f - 1]) << c.missing << " frame " << f;
        }
        EXPECT_EQ(readImageFile(path(c.missing + "/o_3.png")).u8[3], c.alpha3) << c.missing;
    }
    // Before a sequence's first frame there is nothing to hold.
    r = run(probe({"-s", path("src.png"), "-c", path("col_#.png"), "-f", "0-2", "--missing", "hold", "-o", path("h0/o_#.png")}));
    EXPECT_EQ(r.status, exitCode(ExitStatus::InputFile));
    EXPECT_TRUE(containsText(r.err, "has no frame before frame 0 to hold (its first is 1)")) << r.err;
}

TEST_F(RenderLayersTest, VideoInputThroughFfmpegOnPath) {
    // A stand-in ffmpeg that decodes "video" into two PAM frames of 2 × 1 pixels.
    std::filesystem::create_directory(path("bin"));
    test::CliTest::script("bin/ffmpeg",
                          "printf 'P7\\nWIDTH 2\\nHEIGHT 1\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n'\n"
                          "printf '\\001\\002\\003\\377\\004\\005\\006\\377'\n"
                          "printf 'P7\\nWIDTH 2\\nHEIGHT 1\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n'\n"
                          "printf '\\011\\012\\013\\377\\014\\015\\016\\377'\n");
    std::ofstream(path("clip.mov")) << "not really a video";
    const auto r = run(probe({"-s", path("clip.mov"), "-o", path("v_#.png")}), {{"PATH", path("bin")}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("v_1.png")).u8, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    EXPECT_EQ(readImageFile(path("v_2.png")).u8, (std::vector<uint8_t>{9, 10, 11, 255, 12, 13, 14, 255}));
    EXPECT_FALSE(std::filesystem::exists(path("v_3.png")));
}

}  // namespace
}  // namespace curlweave::runner
