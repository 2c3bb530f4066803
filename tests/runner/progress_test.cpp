#include "runner/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace curlweave::runner {
namespace {

// Everything written to a temporary stream.
class Captured {
public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        for (int c; (c = std::fgetc(file_)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }

private:
    std::FILE* file_;
};

TEST(Progress, PlainModeWritesOneLinePerFrameWithRateAndTimeLeft) {
    Captured out;
    ProgressReporter progress(ProgressMode::Plain, false, out.file(), 4);
    progress.frameDone(10, 0.5);
    progress.frameDone(11, 0.5);
    progress.detail("not shown without --verbose");
    progress.finish();
    EXPECT_EQ(out.text(),
              "curlweave: frame 10 done (1 of 4) in 0.500 s, 2.00 fps, ETA 0:02\n"
              "curlweave: frame 11 done (2 of 4) in 0.500 s, 2.00 fps, ETA 0:01\n");
}

TEST(Progress, TerminalModeRewritesOneLineAndKeepsMessagesAboveIt) {
    Captured out;
    ProgressReporter progress(ProgressMode::Terminal, true, out.file(), 3);
    progress.frameDone(1, 1.0);
    progress.detail("frame 1: 12 ms");
    progress.frameDone(2, 1.0);
    progress.finish();
    EXPECT_EQ(out.text(),
              "curlweave: frame 1 of 3 (frame 1) 1.00 fps, ETA 0:02"
              "\r\033[Kcurlweave: frame 1: 12 ms\n"
              "curlweave: frame 2 of 3 (frame 2) 1.00 fps, ETA 0:01\n");
}

TEST(Progress, QuietModeWritesNothing) {
    Captured out;
    ProgressReporter progress(ProgressMode::Quiet, true, out.file(), 2);
    progress.frameDone(1, 0.1);
    progress.detail("x");
    progress.message("y");
    progress.finish();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(progress.framesDone(), 1);
}

TEST(Progress, DurationsReadAsClockTimes) {
    EXPECT_EQ(formatDuration(0), "0:00");
    EXPECT_EQ(formatDuration(65.4), "1:05");
    EXPECT_EQ(formatDuration(3723), "1:02:03");
    EXPECT_EQ(formatDuration(-1), "0:00");
}

}  // namespace
}  // namespace curlweave::runner
