#pragma once
// Progress on stderr, as command-line renderers report it: on a terminal one line rewritten in
// place (frame n of N, frames per second, time left); otherwise one plain line per frame, so
// logs and CI read well; nothing with --quiet. --verbose adds per-frame detail lines. With JSON
// progress (for machines) the frames go there instead and stderr keeps the other messages.

#include <cstdio>
#include <string>

#include "runner/progress_json.h"

namespace curlweave::runner {

enum class ProgressMode { Quiet, Plain, Terminal };

// Terminal when the stream is a terminal, otherwise Plain (Quiet when asked).
ProgressMode progressModeFor(std::FILE* stream, bool quiet);

class ProgressReporter {
public:
    // json: where frames are reported instead of the stream (null: none); it outlives this.
    ProgressReporter(ProgressMode mode, bool verbose, std::FILE* stream, int totalFrames, JsonProgress* json = nullptr);
    ~ProgressReporter() { finish(); }  // an error message after a failed frame starts on its own line
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // One frame finished (written, or evaluated only for the frames after it).
    void frameDone(const FrameProgress& frame);
    // A detail line (only with verbose); keeps the terminal line intact below it.
    void detail(const std::string& line);
    // A line that is always shown except in quiet mode (warnings, the final summary).
    void message(const std::string& line);
    // Ends the terminal line.
    void finish();

    void setTotal(int totalFrames) { total_ = totalFrames; }
    int framesDone() const { return done_; }
    double secondsSoFar() const { return seconds_; }

private:
    void clearLine();

    ProgressMode mode_;
    bool verbose_;
    std::FILE* stream_;
    int total_;
    JsonProgress* json_;
    int done_ = 0;
    double seconds_ = 0.0;
    bool lineOpen_ = false;
};

// "1:05", "0:07", "1:02:03"
std::string formatDuration(double seconds);

}  // namespace curlweave::runner
