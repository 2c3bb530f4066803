// Ctrl-C while ffmpeg stalls, end to end: the first stops the render within a second even when
// the encoder or decoder neither reads nor writes nor heeds SIGTERM, a second ends everything
// at once; either way every child is ended and reaped, and neither the output folder nor the
// temporary folder keeps anything (the frames a shuffled video render keeps for later have no
// name there at any time).

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e_support.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using Clock = std::chrono::steady_clock;
using test::containsText;

class RenderInterruptTest : public test::CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        std::filesystem::create_directories(path("bin"));
        std::filesystem::create_directories(path("tmp"));
        std::filesystem::create_directories(path("out"));
        // 256 KB a frame: one frame fills a pipe.
        writeImageFile(path("big.png"), test::blockImage8(256, 256, 1));
    }
    std::vector<std::string> probe(std::vector<std::string> args) {
        args.insert(args.begin(), {"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q"});
        return args;
    }
    // A stand-in ffmpeg that notes its process id, ignores SIGTERM and then does body.
    void stallingFfmpeg(const std::string& body) {
        script("bin/ffmpeg", "echo $$ > \"" + path("child.pid") + "\"\ntrap '' TERM\n" + body);
    }
    std::map<std::string, std::string> env() const { return {{"PATH", path("bin")}, {"TMPDIR", path("tmp")}}; }
    // Waits until the stand-in has started (and a little more, for the render to block on it).
    pid_t childPid() {
        for (int i = 0; i < 1000 && !std::filesystem::exists(path("child.pid")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return static_cast<pid_t>(std::stol(curlweave::test::readFile(path("child.pid"))));
    }
    // The renderer's open files that have no name left, in the temporary folder.
    int namelessFilesInTmp(int pid) const {
        int count = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
            if (target.rfind(path("tmp") + "/", 0) == 0 && containsText(target, "(deleted)")) ++count;
        }
        return count;
    }
    static bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
    void expectNothingLeft() {
        EXPECT_TRUE(filesIn(path("tmp")).empty());
        for (const std::string& name : filesIn(path("out"))) EXPECT_NE(name[0], '.') << name;
    }
};

TEST_F(RenderInterruptTest, FirstCtrlCStopsARenderBlockedOnAStalledEncoderWithinASecond) {
    stallingFfmpeg("exec /bin/sleep 1000\n");  // never reads a byte
    const int pid = test::startCurlweave(
        probe({"-s", path("big.png"), "-f", "1-40", "--order", "shuffled", "--seed", "5", "-o", path("out/movie.mp4")}), dir_,
        env());
    const pid_t child = childPid();
    EXPECT_GE(namelessFilesInTmp(pid), 1);  // the frames that came early wait, without a name
    EXPECT_TRUE(filesIn(path("tmp")).empty());
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto r = test::waitCurlweave(pid, dir_);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(gone(child));  // SIGKILL after SIGTERM was ignored, and reaped
    expectNothingLeft();
    EXPECT_TRUE(filesIn(path("out")).empty());
}

TEST_F(RenderInterruptTest, FirstCtrlCStopsARenderBlockedOnAStalledDecoder) {
    stallingFfmpeg("exec /bin/sleep 1000\n");  // never writes a frame
    std::ofstream(path("clip.mkv")) << "video";
    const int pid = test::startCurlweave(probe({"-s", path("clip.mkv"), "-f", "1-3", "-o", path("out/f_#.png")}), dir_, env());
    const pid_t child = childPid();
    const auto sent = Clock::now();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto r = test::waitCurlweave(pid, dir_);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 1.0);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(containsText(r.err, "interrupted")) << r.err;
    EXPECT_TRUE(gone(child));
    expectNothingLeft();
}

TEST_F(RenderInterruptTest, SecondCtrlCEndsTheEncoderAndLeavesNothing) {
    stallingFfmpeg("exec /bin/sleep 1000\n");
    const int pid = test::startCurlweave(
        probe({"-s", path("big.png"), "-f", "1-40", "--order", "shuffled", "--seed", "5", "-o", path("out/movie.mp4"), "-o",
               path("out/f_#.png")}),
        dir_, env());
    const pid_t child = childPid();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto r = test::waitCurlweave(pid, dir_);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(gone(child));
    expectNothingLeft();
}

TEST_F(RenderInterruptTest, AShuffledVideoLeavesNothingInTheTemporaryFolderOnSuccessOrFailure) {
    // Success: the stand-in keeps what it is sent.
    script("bin/ffmpeg", "for last; do :; done\n/bin/cat > \"$last\"\n");
    auto r = run(probe({"-s", path("big.png"), "-f", "1-12", "--order", "shuffled", "--seed", "5", "-o", path("out/movie.mp4")}),
                 env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(path("out/movie.mp4")), 12u * 256 * 256 * 4);
    expectNothingLeft();
    // Failure: the stand-in gives up after a few frames.
    script("bin/ffmpeg", "/usr/bin/head -c 600000 > /dev/null\necho 'muxer gave up' >&2\nexit 1\n");
    r = run(probe({"-s", path("big.png"), "-f", "1-12", "--order", "shuffled", "--seed", "5", "-y", "-o", path("out/other.mp4")}),
            env());
    EXPECT_EQ(r.status, exitCode(ExitStatus::FfmpegFailed)) << r.err;
    EXPECT_TRUE(containsText(r.err, "muxer gave up")) << r.err;
    expectNothingLeft();
    EXPECT_FALSE(std::filesystem::exists(path("out/other.mp4")));
}

}  // namespace
}  // namespace curlweave::runner
