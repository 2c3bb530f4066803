#pragma once
// The renderer's one error channel towards the user: a sentence naming the file, parameter or
// frame at fault, and the exit status of its kind. Statuses are part of the command-line
// interface (scripts test them), so their numbers never change.

#include <stdexcept>
#include <string>

namespace curlweave::runner {

enum class ExitStatus : int {
    Ok = 0,
    Internal = 1,         // a fault of the renderer itself
    Usage = 2,            // bad command line: unknown option, bad frame range or pattern
    InputFile = 3,        // missing, unreadable or unsupported input file; sequence too short
    Parameter = 4,        // unknown parameter or popup item, value out of range, bad preset
    OutputExists = 5,     // an output file exists and -y was not given
    OutputWrite = 6,      // an output file or folder cannot be written
    PluginLoad = 7,       // the plug-in cannot be loaded or has no EffectMain
    PluginError = 8,      // the plug-in returned an error code
    FfmpegMissing = 9,    // video input or output asked for, but no ffmpeg on PATH
    FfmpegFailed = 10,    // ffmpeg ran and failed
    Interrupted = 130,    // Ctrl-C (128 + SIGINT); SIGTERM gives 143
};

class RunnerError : public std::runtime_error {
public:
    RunnerError(ExitStatus status, const std::string& message) : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

inline int exitCode(ExitStatus status) { return static_cast<int>(status); }

}  // namespace curlweave::runner
