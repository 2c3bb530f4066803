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
    if (!(seconds >= 0.0)) seconds = 0.0;
    const long long s = std::llround(std::min(seconds, 359999.0));
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    else std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    return text;
}

ProgressReporter::ProgressReporter(ProgressMode mode, bool verbose, std::FILE* stream, int totalFrames)
    : mode_(mode), verbose_(verbose && mode != ProgressMode::Quiet), stream_(stream), total_(totalFrames) {}

void ProgressReporter::clearLine() {
    if (lineOpen_) {
        std::fputs("\r\033[K", stream_);
        lineOpen_ = false;
    }
}

void ProgressReporter::frameDone(int frame, double frameSeconds) {
    ++done_;
    seconds_ += frameSeconds;
    if (mode_ == ProgressMode::Quiet) return;
    const double perFrame = seconds_ / done_;
    const double fps = perFrame > 0.0 ? 1.0 / perFrame : 0.0;
    const double left = perFrame * (total_ - done_);
    if (mode_ == ProgressMode::Terminal) {
        clearLine();
        std::fprintf(stream_, "curlweave: frame %d of %d (frame %d) %.2f fps, ETA %s", done_, total_, frame, fps,
                     formatDuration(left).c_str());
        lineOpen_ = true;
    } else {
        std::fprintf(stream_, "curlweave: frame %d done (%d of %d) in %.3f s, %.2f fps, ETA %s\n", frame, done_, total_,
                     frameSeconds, fps, formatDuration(left).c_str());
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
    if (lineOpen_) {
        std::fputc('\n', stream_);
        lineOpen_ = false;
        std::fflush(stream_);
    }
}

}  // namespace curlweave::runner
