/*
 * Runs the progress reporter against a temporary stream and compares the exact text, escape codes
 * included, for the plain, terminal and quiet modes. Frame results are built by hand with fixed
 * durations, so rates and times left don't depend on the clock. The JSON tests attach a
 * line-per-event writer to the reporter, then parse its file back and check that frames go there
 * while messages stay on the stream. The stream must outlive the reporter that writes to it, so it
 * is declared first.
 */
#include "runner/progress.h"
#include "runner/runner_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

// Everything written to a temporary stream.
class Captured {
public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // Flushes and rewinds before reading, since a C stream needs a flush or a reposition between
    // writing and reading. The result therefore starts at the first byte written.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        // c is an int so that EOF stays distinct from the byte 0xFF.
        for (int c; (c = std::fgetc(file_)) != EOF;) s.push_back(static_cast<char>(c));
        return s;
    }

private:
    std::FILE* file_;
};

FrameProgress done(int frame, double seconds, bool written = true) {
    FrameProgress f;
    f.frame = frame;
    f.seconds = seconds;
    f.written = written;
    return f;
}

TEST(Progress, PlainModeWritesOneLinePerFrameWithRateAndTimeLeft) {
    Captured out;
    ProgressReporter progress(ProgressMode::Plain, false, out.file(), 4);
    progress.frameDone(done(10, 0.5, false));
    progress.frameDone(done(11, 0.5));
    progress.detail("not shown without --verbose");
    progress.finish();
    // Frames that are evaluated but not written still count towards the rate and the time left.
    // After frame 10, three frames remain at 2 fps: 1.5 s, shown as 0:02. After frame 11, two
    // remain: 0:01.
    EXPECT_EQ(out.text(),
              "curlweave: frame 10 evaluated (1 of 4) in 0.500 s, 2.00 fps, ETA 0:02\n"
              "curlweave: frame 11 done (2 of 4) in 0.500 s, 2.00 fps, ETA 0:01\n");
}

TEST(Progress, TerminalModeRewritesOneLineAndKeepsMessagesAboveIt) {
    Captured out;
    ProgressReporter progress(ProgressMode::Terminal, true, out.file(), 3);
    progress.frameDone(done(1, 1.0));
    progress.detail("frame 1: 12 ms");
    progress.frameDone(done(2, 1.0));
    progress.finish();
    // The status line has no newline while it is live. A detail message returns to column 0,
    // erases the line and ends with its own newline, so the next status needs no erase; finish()
    // ends the last one.
    EXPECT_EQ(out.text(),
              "curlweave: frame 1 of 3 (frame 1) 1.00 fps, ETA 0:02"
              "\r\033[Kcurlweave: frame 1: 12 ms\n"
              "curlweave: frame 2 of 3 (frame 2) 1.00 fps, ETA 0:01\n");
}

TEST(Progress, QuietModeWritesNothing) {
    Captured out;
    ProgressReporter progress(ProgressMode::Quiet, true, out.file(), 2);
    progress.frameDone(done(1, 0.1));
    progress.detail("x");
    progress.message("y");
    progress.finish();
    EXPECT_EQ(out.text(), "");
    // Quiet mode drops the text but still counts the frame.
    EXPECT_EQ(progress.framesDone(), 1);
}

class JsonProgressTest : public test::ScratchTest {
protected:
    std::vector<nlohmann::json> lines(const std::string& file) {
        std::vector<nlohmann::json> parsed;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) parsed.push_back(nlohmann::json::parse(line));
        return parsed;
    }
};

TEST_F(JsonProgressTest, FramesGoToTheJsonLinesAndMessagesStayOnTheStream) {
    Captured err;
    {
        JsonProgress json(path("progress.jsonl"));
        ProgressReporter progress(ProgressMode::Plain, false, err.file(), 4, &json);
        json.start(2, 4, 64, 32, 3);
        progress.frameDone(done(1, 0.25, false));
        progress.frameDone(done(2, 0.25, false));
        FrameProgress third = done(3, 0.5);
        third.files = {"out/f_0003.png"};
        third.warnings = {"the collider has no transparent pixel"};
        progress.frameDone(third);
        progress.message("a warning for people");
        json.done(2, 1.5, {"out/f_####.png"});
    }
    EXPECT_EQ(err.text(), "curlweave: a warning for people\n");
    const auto j = lines(path("progress.jsonl"));
    // One start line, three frame lines and one done line.
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0], nlohmann::json::parse(R"({"event":"start","frames":2,"total":4,"width":64,"height":32,"threads":3})"));
    EXPECT_EQ(j[1]["event"], "frame");
    EXPECT_EQ(j[1]["written"], false);
    EXPECT_EQ(j[1]["files"], nlohmann::json::array());
    // Rates and time left over every frame so far: 3 frames in 1 s, one to go.
    EXPECT_EQ(j[3], nlohmann::json::parse(R"({"event":"frame","frame":3,"index":3,"total":4,"written":true,"seconds":0.5,
                                               "fps":3.0,"eta":0.333,"files":["out/f_0003.png"],
                                               "warnings":["the collider has no transparent pixel"]})"));
    EXPECT_EQ(j[4], nlohmann::json::parse(R"({"event":"done","frames":2,"seconds":1.5,"outputs":["out/f_####.png"]})"));
}

TEST_F(JsonProgressTest, AFileThatCannotBeCreatedIsAnOutputError) {
    try {
        JsonProgress json(path("no/such/folder/p.jsonl"));
        // Reached only if the constructor did not throw; without it the test would then pass
        // silently.
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::OutputWrite);
        EXPECT_NE(std::string(e.what()).find("progress file '" + path("no/such/folder/p.jsonl") + "': cannot create it"),
                  std::string::npos);
    }
}

TEST(Progress, DurationsReadAsClockTimes) {
    EXPECT_EQ(formatDuration(0), "0:00");
    // 65.4 s is one minute and 5.4 s, shown as 1:05; hours appear only once needed, and negative
    // durations read as zero.
    EXPECT_EQ(formatDuration(65.4), "1:05");
    EXPECT_EQ(formatDuration(3723), "1:02:03");
    EXPECT_EQ(formatDuration(-1), "0:00");
}

}  // namespace
}  // namespace curlweave::runner
