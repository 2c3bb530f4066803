// Video input and output through a stand-in for ffmpeg: small shell scripts that speak the
// same pipes (PAM frames out, raw RGBA in), so these tests need no ffmpeg. A test with the real
// program runs only where it is installed.

#include "runner/video_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_FALSE(fileExists(temporaryNameFor(out)));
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
