#pragma once
// Progress for farm managers and scripts (--progress json): one JSON object per line, flushed
// as it happens, on standard output or in a file. Every line has "event":
//   start        {"frames": to write, "total": to evaluate, "width", "height", "threads"}
//   frame        {"frame", "index" (1-based, in render order), "total", "written" (false for a
//                frame evaluated only for the shot's history), "seconds" (this frame), "fps",
//                "eta" (seconds left), "files" (written for it), "warnings" (the plug-in's notes)}
//   done         {"frames", "seconds", "outputs"}
//   interrupted  {"frames", "total", "status"}
//   error        {"status", "message"} (the message curlweave prints on stderr)
// Times are in seconds, to the millisecond.

#include <cstdio>
#include <string>
#include <vector>

namespace curlweave::runner {

struct FrameProgress {
    int frame = 0;
    double seconds = 0.0;               // wall time since the frame before was done
    bool written = true;                // false: evaluated for the shot's history (--shot-start)
    std::vector<std::string> files;     // the image files written for it
    std::vector<std::string> warnings;  // the plug-in's notes on the frame
};

class JsonProgress {
public:
    // path empty or "-": standard output. Throws RunnerError (OutputWrite) when the file
    // cannot be created; an existing file is replaced (it is a log, read while it grows).
    explicit JsonProgress(const std::string& path);
    ~JsonProgress();
    JsonProgress(const JsonProgress&) = delete;
    JsonProgress& operator=(const JsonProgress&) = delete;

    void start(int frames, int total, int width, int height, int threads);
    void frame(const FrameProgress& frame, int index, int total, double fps, double eta);
    void done(int frames, double seconds, const std::vector<std::string>& outputs);
    void interrupted(int frames, int total, int status);
    void error(int status, const std::string& message);

private:
    void write(const std::string& line);

    std::FILE* stream_ = nullptr;
    bool owned_ = false;
};

}  // namespace curlweave::runner
