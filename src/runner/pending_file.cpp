/*
 * Creates, fills and reads files through raw descriptors and reports a failed step as RunnerError.
 * A PendingFile has one sequence: the constructor opens a randomly named file beside the final
 * path and registers it, the writer fills it through fd(), and commit() closes and renames it. fd_
 * and committed_ record how far that got, and the destructor removes what was not finished.
 */
#include "runner/pending_file.h"

#include <fcntl.h>
#include <sys/random.h>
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

constexpr int kCreateAttempts = 100;  // names are random: a clash is a planted file or very bad luck

// Twelve characters of [a-z0-9] from the kernel's random source.
std::string randomPart() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t raw[12];
    size_t got = 0;
    while (got < sizeof(raw)) {
        const ssize_t n = ::getrandom(raw + got, sizeof(raw) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RunnerError(ExitStatus::Internal, std::string("no random bytes for a temporary name: ") + errnoText());
        got += static_cast<size_t>(n);
    }
    std::string text;
    // The - 1 leaves out the string's closing zero, so the divisor is 36: byte 40 gives 40 % 36 =
    // 4, the letter 'e'.
    for (uint8_t b : raw) text.push_back(kAlphabet[b % (sizeof(kAlphabet) - 1)]);
    return text;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    const std::filesystem::path path(finalPath_);
    int lastErrno = 0;
    // Only a name clash (EEXIST) is worth another try; a missing folder would fail the same way
    // again. For out/frame.png a name looks like out/.frame.k3x9q0ab7c2d.png.
    for (int attempt = 0; attempt < kCreateAttempts && fd_ < 0; ++attempt) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string&&.
        std::string name(1, '.');
        name += path.stem().string();
        name += '.';
        name += randomPart();
        name += path.extension().string();
        temporaryPath_ = (path.parent_path() / name).string();
        // The mode is the one a plain create would give (the umask applies).
        fd_ = ::open(temporaryPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        lastErrno = errno;
        if (fd_ < 0 && lastErrno != EEXIST) break;
    }
    if (fd_ < 0)
        throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot create a temporary file beside it: " +
                                                       std::strerror(lastErrno));
    slot_ = registerTemporaryFile(temporaryPath_);
}

PendingFile::~PendingFile() {
    // The slot is given up last, so the path stays registered until the name is gone.
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporaryPath_.c_str());
    unregisterTemporaryFile(slot_);
}

std::string PendingFile::descriptorPath() const { return "/dev/fd/" + std::to_string(fd_); }

void PendingFile::commit() {
    const int fd = fd_;
    // Cleared before the close, so that the destructor cannot close the same number again after an
    // error; by then it could belong to another file.
    fd_ = -1;
    if (::close(fd) != 0)
        throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot write: " + errnoText());
    // Both names are in one folder, so the rename replaces an existing file in a single step.
    // committed_ is set only afterwards: a throw before that leaves the temporary file for the
    // destructor to delete.
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        throw RunnerError(ExitStatus::OutputWrite, "'" + finalPath_ + "': cannot move the finished file into place: " + errnoText());
    committed_ = true;
}

void writeBytes(int fd, const uint8_t* bytes, size_t size, const std::string& displayName) {
    size_t done = 0;
    // write may take only part of the data: if 6 of 10 bytes go out, the next call sends the last
    // 4. Counting 0 as a failure keeps the loop from spinning.
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;  // a regular file: the write resumes at once
        if (n <= 0) throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot write: " + errnoText());
        done += static_cast<size_t>(n);
    }
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& displayName) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot create: " + errnoText());
    try {
        writeBytes(fd, bytes.data(), bytes.size(), displayName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A delayed write error may show up only at close, so the result is checked here.
    if (::close(fd) != 0) throw RunnerError(ExitStatus::OutputWrite, "'" + displayName + "': cannot write: " + errnoText());
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RunnerError(ExitStatus::InputFile, "'" + path + "': cannot open: " + errnoText());
    struct stat st {};
    // Tested on the open descriptor, so the check and the read concern the same file. st_size is
    // used below as the byte count, which holds for regular files.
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
            // Taken before close, which may overwrite errno.
            const std::string why = errnoText();
            ::close(fd);
            throw RunnerError(ExitStatus::InputFile, "'" + path + "': cannot read: " + why);
        }
        // The file became shorter after fstat; the resize below keeps only what was read.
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

// stat follows links and succeeds for folders too; a failure for whatever reason counts as false.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace curlweave::runner
