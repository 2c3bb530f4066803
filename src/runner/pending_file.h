#pragma once
// An output file written under a temporary name in its final folder and renamed into place
// once complete, so a reader (or a crash, or Ctrl-C) never sees a partial file under the final
// name. The temporary name keeps the extension, because some writers (ffmpeg) pick the format
// from it.

#include <cstdint>
#include <string>
#include <vector>

namespace curlweave::runner {

class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }
    // Renames the temporary file to the final name; throws RunnerError (OutputWrite).
    void commit();

private:
    std::string finalPath_;
    std::string temporaryPath_;
    int slot_ = -1;
    bool committed_ = false;
};

// ".name.partNNNN.ext" beside the final file (NNNN: process id).
std::string temporaryNameFor(const std::string& finalPath);

// Writes bytes to path (a temporary name); errors name displayName. Throws RunnerError.
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& displayName);
// Reads a whole file; throws RunnerError (InputFile) naming it.
std::vector<uint8_t> readWholeFile(const std::string& path);

// Creates the folder that will hold path, with its parents (like mkdir -p); throws
// RunnerError (OutputWrite) naming the folder that could not be made.
void ensureParentFolder(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace curlweave::runner
