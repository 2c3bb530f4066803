#pragma once
// An output file written under a temporary name in its final folder and renamed into place
// once complete, so a reader (or a crash, or Ctrl-C) never sees a partial file under the final
// name. The temporary name is unpredictable and the file is created exclusively, never through
// a link: someone who can write to a shared output folder cannot make a render write anywhere
// else by planting a file or link in its way. Writers use the open descriptor, never the name.
// The temporary name keeps the extension, so the file's type stays plain to see.

#include <cstdint>
#include <string>
#include <vector>

namespace curlweave::runner {

class PendingFile {
public:
    // Creates the temporary file; throws RunnerError (OutputWrite) when it cannot.
    explicit PendingFile(std::string finalPath);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }
    // The temporary file, open for reading and writing until commit.
    int fd() const { return fd_; }
    // "/dev/fd/N": the same file, for a library that insists on opening a name; it can only
    // reach the file this process created.
    std::string descriptorPath() const;
    // Closes the file and renames it to the final name; throws RunnerError (OutputWrite).
    void commit();

private:
    std::string finalPath_;
    std::string temporaryPath_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Writes all of bytes to fd; errors name displayName. Throws RunnerError (OutputWrite).
void writeBytes(int fd, const uint8_t* bytes, size_t size, const std::string& displayName);
// Creates path (exclusively: an existing file or link there is an error) holding bytes.
// Throws RunnerError (OutputWrite) naming displayName.
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& displayName);
// Reads a whole file; throws RunnerError (InputFile) naming it.
std::vector<uint8_t> readWholeFile(const std::string& path);

// Creates the folder that will hold path, with its parents (like mkdir -p); throws
// RunnerError (OutputWrite) naming the folder that could not be made.
void ensureParentFolder(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace curlweave::runner
