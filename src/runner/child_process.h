#pragma once
// A helper program (ffmpeg) run with one pipe to it: we write its standard input or read its
// standard output. Its standard error goes to a temporary file, so that a failure can be
// reported in one line without the two streams ever blocking each other (the file has no name:
// nothing is left of it on any way out). Every wait on it
// looks at the stop request (Ctrl-C) at least ten times a second and gives up when it is set,
// so a program that stalls never holds the render; the program is ended (SIGTERM, then
// SIGKILL) and reaped whenever the object goes, and by the second Ctrl-C.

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
    // outputFd, when not -1, is handed to the program as its descriptor 3 (/dev/fd/3).
    ChildProcess(const std::vector<std::string>& argv, PipeTo pipe, int outputFd = -1);
    ~ChildProcess();  // closes the pipe and ends and reaps the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whole writes and reads; false when the pipe broke, reached its end early or a stop was
    // requested while waiting (stopRequested() tells which).
    bool writeAll(const void* data, size_t size);
    bool readExact(void* data, size_t size);
    // Reads up to size bytes; 0 at the end of the stream, -1 on error or a stop.
    long readSome(void* data, size_t size);

    // Closes our end of the pipe and waits; the exit status (or 128 + signal). On a stop
    // request the program is ended instead of waited for.
    int finish();
    // The last non-empty line the program wrote to its standard error.
    std::string lastErrorLine() const;

private:
    // Waits until the pipe is ready (true) or a stop is requested (false).
    bool waitReady(short events) const;

    pid_t pid_ = -1;
    int slot_ = -1;
    int fd_ = -1;
    int stderrFd_ = -1;
    int status_ = -1;
};

}  // namespace curlweave::runner
