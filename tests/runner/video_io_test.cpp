// Video input and output through a stand-in for ffmpeg: small shell scripts that speak the
// same pipes (PAM frames out, raw RGBA in), so these tests need no ffmpeg. A test with the real
// program runs only where it is installed.

#include "runner/video_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runner/child_process.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

class VideoIoTest : public test::ScratchTest {
protected:
    std::string script(const std::string& name, const std::string& body) {
        const std::string file = path(name);
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
        return file;
    }
    // Prints n PAM frames of 2 × 1 pixels; frame k has red = k in both pixels.
    std::string pamDecoder(int n) {
        std::string body;
        for (int k = 1; k <= n; ++k)
            body += "printf 'P7\\nWIDTH 2\\nHEIGHT 1\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n'\n"
                    "printf '\\" + std::to_string(k / 64 % 8) + std::to_string(k / 8 % 8) + std::to_string(k % 8) +
                    "\\000\\000\\377\\" + std::to_string(k / 64 % 8) + std::to_string(k / 8 % 8) + std::to_string(k % 8) +
                    "\\000\\000\\377'\n";
        return script("fake-ffmpeg-decode", body);
    }
    std::string touch(const std::string& name) {
        std::ofstream(path(name)) << "video";
        return path(name);
    }
};

TEST_F(VideoIoTest, ReaderDeliversFramesFromOneInAnyOrder) {
    VideoReader reader(pamDecoder(5), touch("in.mp4"));
    EXPECT_EQ(reader.frame(1).u8[0], 1);
    EXPECT_EQ(reader.frame(4).u8[0], 4);
    EXPECT_EQ(reader.frame(2).u8[0], 2);  // earlier: the decoder restarts
    EXPECT_EQ(reader.frame(5).u8[4], 5);
    EXPECT_EQ(reader.frame(4).u8[0], 4);  // still kept
    EXPECT_TRUE(reader.hasFrame(5));
    EXPECT_FALSE(reader.hasFrame(6));
    EXPECT_FALSE(reader.hasFrame(0));
    try {
        reader.frame(9);
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::InputFile);
        EXPECT_NE(std::string(e.what()).find("no frame 9 (it has 5 frames"), std::string::npos) << e.what();
    }
}

TEST_F(VideoIoTest, DecoderFailureIsAnFfmpegErrorWithItsMessage) {
    VideoReader reader(script("fail", "echo 'in.mp4: Invalid data found when processing input' >&2\nexit 1\n"), touch("in.mp4"));
    try {
        reader.frame(1);
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::FfmpegFailed);
        EXPECT_NE(std::string(e.what()).find("Invalid data found"), std::string::npos) << e.what();
    }
}

TEST_F(VideoIoTest, WriterSendsFramesInFrameOrderOverBlack) {
    // The stand-in stores what arrives on its standard input in the file named last.
    const std::string encoder = script("fake-ffmpeg-encode", "for last; do :; done\n/bin/cat > \"$last\"\n");
    const std::string out = path("movie.mp4");
    {
        VideoWriter writer(encoder, out, 1, 1, 24.0, 3);
        FileImage frame;
        frame.width = frame.height = 1;
        for (int position : {2, 0, 1}) {  // rendered out of order
            frame.u8 = {static_cast<uint8_t>(100 + position), 255, 0, static_cast<uint8_t>(position == 1 ? 128 : 255)};
            writer.addFrame(position, frame);
        }
        EXPECT_FALSE(fileExists(out));  // only the temporary name so far
        writer.finish();
    }
    const std::vector<uint8_t> bytes = readWholeFile(out);
    // 101 at half alpha over black is 51 (rounded), 255 × 128 / 255 = 128.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{100, 255, 0, 255, 51, 128, 0, 255, 102, 255, 0, 255}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // the script and the movie
}

TEST_F(VideoIoTest, MovGoesToProResInSixteenBitsAndBothAreConvertedAndTaggedBt709) {
    // The stand-in keeps its arguments and what arrives on its standard input.
    const std::string encoder =
        script("fake-ffmpeg-args", "printf '%s\\n' \"$@\" > \"" + path("args") + "\"\nfor last; do :; done\n/bin/cat > \"$last\"\n");
    {
        VideoWriter writer(encoder, path("clip.mov"), 1, 1, 24.0, 1);
        FileImage frame;
        frame.width = frame.height = 1;
        frame.sampleType = SampleType::U16;
        frame.u16 = {65535, 32768, 1, 32768};  // half alpha
        writer.addFrame(0, frame);
        writer.finish();
    }
    // rgba64le over black: 65535 × ½ = 32768, 32768 × ½ = 16384, 1 × ½ rounds to 1.
    EXPECT_EQ(readWholeFile(path("clip.mov")), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x40, 0x01, 0x00, 0xFF, 0xFF}));
    const std::string movArgs = curlweave::test::readFile(path("args"));
    for (const char* expected : {"rgba64le", "prores_ks", "-profile:v\n3\n", "yuv422p10le", "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709", "out_color_matrix=bt709",
                                 "-colorspace\nbt709\n", "-color_primaries\nbt709\n", "-color_trc\nbt709\n",
                                 "-color_range\ntv\n"})
        EXPECT_NE(movArgs.find(expected), std::string::npos) << expected << " in\n" << movArgs;
    {
        VideoWriter writer(encoder, path("clip.mp4"), 1, 1, 24.0, 1);
        FileImage frame;
        frame.width = frame.height = 1;
        frame.u8 = {1, 2, 3, 255};
        writer.addFrame(0, frame);
        writer.finish();
    }
    const std::string mp4Args = curlweave::test::readFile(path("args"));
    for (const char* expected : {"\nrgba\n", "libx264", "yuv420p", "out_color_matrix=bt709", "-colorspace\nbt709\n",
                                 "-color_trc\nbt709\n"})
        EXPECT_NE(mp4Args.find(expected), std::string::npos) << expected << " in\n" << mp4Args;
}

TEST_F(VideoIoTest, EncoderFailureLeavesNoFileAndSaysWhy) {
    const std::string encoder = script("fail-encode", "/bin/cat > /dev/null\necho 'Unknown encoder libx264' >&2\nexit 1\n");
    const std::string out = path("movie.mp4");
    try {
        VideoWriter writer(encoder, out, 1, 1, 24.0, 1);
        FileImage frame;
        frame.width = frame.height = 1;
        frame.u8 = {1, 2, 3, 255};
        writer.addFrame(0, frame);
        writer.finish();
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::FfmpegFailed);
        EXPECT_NE(std::string(e.what()).find("Unknown encoder libx264"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fileExists(out));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // the script alone: no temporary left
}

TEST_F(VideoIoTest, MissingFfmpegIsItsOwnError) {
    const char* saved = std::getenv("PATH");
    const std::string keep = saved ? saved : "";
    ::setenv("PATH", dir_.c_str(), 1);
    try {
        requireFfmpeg("the output 'x.mp4'");
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::FfmpegMissing);
        EXPECT_NE(std::string(e.what()).find("the output 'x.mp4' needs the ffmpeg program"), std::string::npos);
    }
    ::setenv("PATH", keep.c_str(), 1);
}

TEST_F(VideoIoTest, RealFfmpegRoundTripWhenInstalled) {
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string out = path("clip.gif");
    {
        VideoWriter writer(ffmpeg, out, 8, 8, 10.0, 3);
        for (int i = 0; i < 3; ++i) {
            FileImage frame;
            frame.width = frame.height = 8;
            frame.u8.assign(8 * 8 * 4, 255);
            for (size_t p = 0; p < frame.u8.size(); p += 4) frame.u8[p] = static_cast<uint8_t>(i * 100);
            writer.addFrame(i, frame);
        }
        writer.finish();
    }
    VideoReader reader(ffmpeg, out);
    EXPECT_TRUE(reader.hasFrame(3));
    EXPECT_FALSE(reader.hasFrame(4));
    EXPECT_EQ(reader.frame(1).width, 8);
    EXPECT_NEAR(reader.frame(3).u8[0], 200, 8);
}

}  // namespace
}  // namespace curlweave::runner

namespace curlweave::runner {
namespace {

// What a command prints on its standard output (the tests' own use of installed programs).
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A #3080C0 plate must play as #3080C0 in a BT.709 player: ffprobe reads BT.709 tags, and the
// frame decoded with the BT.709 matrix (as such a player does, and as ffmpeg does from the
// tags) is that colour within a step (8-bit 4:2:0 in video range cannot hold it exactly).
// With the BT.601 conversion the renderer made before, it decoded as #277BC3.
TEST_F(VideoIoTest, RealFfmpegPlatePlaysAsItsColourInABt709Player) {
    const std::string ffmpeg = findOnPath("ffmpeg");
    const std::string ffprobe = findOnPath("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg (with ffprobe) is not installed: apt-get install ffmpeg";
    struct Case {
        const char* name;
        SampleType type;
        const char* codec;
        const char* pixelFormat;
        int tolerance;
    };
    for (const Case& c : {Case{"plate.mp4", SampleType::U8, "h264", "yuv420p", 1}, Case{"plate.mov", SampleType::U16, "prores", "yuv422p10le", 1}}) {
        SCOPED_TRACE(c.name);
        const std::string out = path(c.name);
        {
            VideoWriter writer(ffmpeg, out, 32, 16, 24.0, 2);
            for (int i = 0; i < 2; ++i) {
                FileImage frame;
                frame.width = 32;
                frame.height = 16;
                frame.sampleType = c.type;
                for (int p = 0; p < 32 * 16; ++p)
                    for (const uint8_t v : {uint8_t{0x30}, uint8_t{0x80}, uint8_t{0xC0}, uint8_t{255}}) {
                        if (c.type == SampleType::U8) frame.u8.push_back(v);
                        else frame.u16.push_back(static_cast<uint16_t>(v * 257));
                    }
                writer.addFrame(i, frame);
            }
            writer.finish();
        }
        const std::string tags = commandOutput("'" + ffprobe + "' -v error -select_streams v:0 -show_entries "
                                               "stream=codec_name,pix_fmt,color_space,color_transfer,color_primaries,color_range "
                                               "-of default=nw=1 '" + out + "'");
        for (const std::string& expected : {std::string("codec_name=") + c.codec, std::string("pix_fmt=") + c.pixelFormat,
                                           std::string("color_space=bt709"), std::string("color_transfer=bt709"),
                                           std::string("color_primaries=bt709"), std::string("color_range=tv")})
            EXPECT_NE(tags.find(expected + "\n"), std::string::npos) << expected << " in\n" << tags;
        const std::string rgb = commandOutput("'" + ffmpeg + "' -v error -i '" + out +
                                              "' -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int "
                                              "-f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(rgb.size(), 32u * 16u * 3u);
        const size_t middle = (8 * 32 + 16) * 3;
        EXPECT_NEAR(static_cast<uint8_t>(rgb[middle]), 0x30, c.tolerance);
        EXPECT_NEAR(static_cast<uint8_t>(rgb[middle + 1]), 0x80, c.tolerance);
        EXPECT_NEAR(static_cast<uint8_t>(rgb[middle + 2]), 0xC0, c.tolerance);
        // The renderer's own reading of the video follows the tags to the same colour.
        VideoReader reader(ffmpeg, out);
        const uint8_t* px = reader.frame(2).u8.data() + (8 * 32 + 16) * 4;
        EXPECT_NEAR(px[0], 0x30, c.tolerance);
        EXPECT_NEAR(px[1], 0x80, c.tolerance);
        EXPECT_NEAR(px[2], 0xC0, c.tolerance);
    }
}

}  // namespace
}  // namespace curlweave::runner
