/*
 * Keeps a running count and time of finished frames and turns them into average speed and time
 * left, shown on a stream or passed to JSON progress. The terminal style leaves its line
 * unterminated; lineOpen_ remembers that, so the next output erases it or finish() ends it.
 */
#include "runner/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace curlweave::runner {

ProgressMode progressModeFor(std::FILE* stream, bool quiet) {
    if (quiet) return ProgressMode::Quiet;
    return ::isatty(::fileno(stream)) ? ProgressMode::Terminal : ProgressMode::Plain;
}

std::string formatDuration(double seconds) {
    // The negated test also catches NaN, which fails every ordered comparison.
    if (!(seconds >= 0.0)) seconds = 0.0;
    // The cap, 99:59:59, comes before rounding so that an infinite value cannot overflow the
    // integer. 59.6 rounds to 60 and prints as 1:00.
    const long long s = std::llround(std::min(seconds, 359999.0));
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    return text;
}

ProgressReporter::ProgressReporter(ProgressMode mode, bool verbose, std::FILE* stream, int totalFrames, JsonProgress* json)
    : mode_(mode), verbose_(verbose && mode != ProgressMode::Quiet), stream_(stream), total_(totalFrames), json_(json) {}

void ProgressReporter::clearLine() {
    if (lineOpen_) {
        std::fputs("\r\033[K", stream_);
        lineOpen_ = false;
    }
}

void ProgressReporter::frameDone(const FrameProgress& frame) {
    ++done_;
    seconds_ += frame.seconds;
    // Averages over all frames so far: 4 of 10 done in 8 s gives 2 s per frame, 0.5 fps and 12 s
    // left.
    const double perFrame = seconds_ / done_;
    const double fps = perFrame > 0.0 ? 1.0 / perFrame : 0.0;
    const double left = perFrame * (total_ - done_);
    // Tested before quiet mode, so JSON frames are still reported with --quiet.
    if (json_) {
        json_->frame(frame, done_, total_, fps, left);
        return;
    }
    if (mode_ == ProgressMode::Quiet) return;
    const char* what = frame.written ? "done" : "evaluated";
    if (mode_ == ProgressMode::Terminal) {
        clearLine();
        std::fprintf(stream_, "curlweave: frame %d of %d (frame %d%s) %.2f fps, ETA %s", done_, total_, frame.frame,
                     frame.written ? "" : ", evaluated", fps, formatDuration(left).c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(stream_, "curlweave: frame %d %s (%d of %d) in %.3f s, %.2f fps, ETA %s\n", frame.frame, what, done_,
                     total_, frame.seconds, fps, formatDuration(left).c_str());
    }
    std::fflush(stream_);
}

void ProgressReporter::detail(const std::string& line) {
    if (!verbose_) return;
    message(line);
}

void ProgressReporter::message(const std::string& line) {
    if (mode_ == ProgressMode::Quiet) return;
    clearLine();  // the next frameDone redraws the progress line below this one
    std::fprintf(stream_, "curlweave: %s\n", line.c_str());
    std::fflush(stream_);
}

void ProgressReporter::finish() {
    // Does nothing when no line is open, so the destructor may call it again after an explicit
    // finish.
    if (lineOpen_) {
        std::fputc('\n', stream_);
        lineOpen_ = false;
        std::fflush(stream_);
    }
}

}  // namespace curlweave::runner
