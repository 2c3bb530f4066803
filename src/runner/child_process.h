#pragma once
// A helper program (ffmpeg) run with one pipe to it: we write its standard input or read its
// standard output. Its standard error goes to a temporary file, so that a failure can be
// reported in one line without the two streams ever blocking each other.

#include <sys/types.h>

#include <string>
#include <vector>

namespace curlweave::runner {

// The first executable file called name in the folders of PATH; empty when there is none.
std::string findOnPath(const std::string& name);

class ChildProcess {
public:
    enum class PipeTo { Stdin, Stdout };

    // Starts argv[0] (a path) with the pipe; throws RunnerError (FfmpegFailed) when it cannot.
    ChildProcess(const std::vector<std::string>& argv, PipeTo pipe);
    ~ChildProcess();  // closes the pipe and reaps the process (killing it if still running)
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whole writes and reads; false when the pipe broke or reached its end early.
    bool writeAll(const void* data, size_t size);
    bool readExact(void* data, size_t size);
    // Reads up to size bytes; 0 at the end of the stream, -1 on error.
    long readSome(void* data, size_t size);

    // Closes our end of the pipe and waits; the exit status (or 128 + signal).
    int finish();
    // The last non-empty line the program wrote to its standard error.
    std::string lastErrorLine() const;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string stderrPath_;
    int status_ = -1;
};

}  // namespace curlweave::runner
