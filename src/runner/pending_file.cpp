#include "runner/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "runner/interrupt.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

std::string errnoText() { return std::strerror(errno); }

}  // namespace

std::string temporaryNameFor(const std::string& finalPath) {
    const std::filesystem::path path(finalPath);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
    std::string name(1, '.');
    name += path.stem().string();
    name += ".part";
    name += std::to_string(::getpid());
    name += path.extension().string();
    return (path.parent_path() / name).string();
}

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)), temporaryPath_(temporaryNameFor(finalPath_)) {
    slot_ = registerTemporaryFile(temporaryPath_);
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlink(temporaryPath_.c_str());
    unregisterTemporaryFile(slot_);
}

void PendingFile::commit() {
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot move the finished file into place: " + errnoText());
    committed_ = true;
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& displayName) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot create: " + errnoText());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = errnoText();
            ::close(fd);
            throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot write: " + why);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot write: " + errnoText());
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RunnerError(ExitStatus::InputFile, "'" + path + "': cannot open: " + errnoText());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RunnerError(ExitStatus::InputFile, "'" + path + "': not a regular file");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = errnoText();
            ::close(fd);
            throw RunnerError(ExitStatus::InputFile, "'" + path + "': cannot read: " + why);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

void ensureParentFolder(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec || !std::filesystem::is_directory(parent))
        throw RunnerError(ExitStatus::OutputWrite, "'" + parent.string() + "': cannot create the output folder" +
                                                       (ec ? ": " + ec.message() : std::string()));
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace curlweave::runner
