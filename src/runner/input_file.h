#pragma once
// An input file opened so that nothing but a regular file is read. A FIFO, a device, a socket or
// a folder named as a source, preset, look or colour config would block the open or never end:
// the file is opened without blocking, its type checked on that descriptor, and the same
// descriptor is what gets read (no second open by name that could meet another file).

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runner_error.h"

namespace curlweave::runner {

class InputFile {
public:
    // `what` names the file in errors: "'a.png'", "preset 'p.json'". Throws RunnerError
    // (InputFile): "<what>: no such file", "<what>: not a regular file (a FIFO)", ...
    InputFile(const std::string& path, const std::string& what);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int descriptor() const { return fd_; }  // blocking reads from here on
    uint64_t size() const { return size_; }
    const std::string& what() const { return what_; }

    // Up to count bytes from where the descriptor stands (fewer at the end of the file).
    std::vector<uint8_t> read(size_t count);
    // The rest of the file; a file larger than maxBytes is refused before anything is read, with
    // the caller's status (a preset's size makes it a bad preset) and reason.
    std::string readAll(uint64_t maxBytes, ExitStatus tooLargeStatus, const std::string& tooLargeWhy);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string what_;
};

// The same check for a file that another program opens by name (ffmpeg): the type is looked at
// without blocking, and anything but a regular file is refused.
void requireRegularFile(const std::string& path, const std::string& what);

}  // namespace curlweave::runner
