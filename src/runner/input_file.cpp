/*
 * Opens a path read-only, settles from the open descriptor what kind of file it is, and hands out
 * its bytes. The constructor either ends with a blocking descriptor and the size recorded at that
 * moment, or throws with nothing left open. read() and readAll() share the descriptor's position,
 * so each call carries on where the last one stopped.
 */
#include "runner/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace curlweave::runner {
namespace {

[[noreturn]] void refuse(const std::string& what, const std::string& why) {
    throw RunnerError(ExitStatus::InputFile, what + ": " + why);
}

const char* typeName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

std::string notRegular(mode_t mode) { return std::string("not a regular file (") + typeName(mode) + ")"; }

// O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting for one.
int openWithoutBlocking(const std::string& path, const std::string& what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
    // Saved first because the stat() below may overwrite errno, and the last message must report
    // why open() failed.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) refuse(what, "no such file");
    // A socket cannot be opened at all; say what it is rather than "no such device".
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuse(what, notRegular(st.st_mode));
    refuse(what, std::string("cannot open: ") + std::strerror(error));
}

}  // namespace

InputFile::InputFile(const std::string& path, const std::string& what) : what_(what) {
    fd_ = openWithoutBlocking(path, what);
    struct stat st {};
    // A constructor that throws never runs its destructor, so the descriptor has to be closed here
    // before refuse().
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd_);
        fd_ = -1;
        refuse(what, notRegular(mode));
    }
    size_ = static_cast<uint64_t>(st.st_size);
    // A regular file never blocks, but readers expect plain blocking semantics.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// One ::read() may return less than asked or be interrupted by a signal, so this loops until count
// bytes or the end of the file.
std::vector<uint8_t> InputFile::read(size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, bytes.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(what_, std::string("cannot read: ") + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string InputFile::readAll(uint64_t maxBytes, ExitStatus tooLargeStatus, const std::string& tooLargeWhy) {
    if (size_ > maxBytes) throw RunnerError(tooLargeStatus, what_ + ": " + tooLargeWhy);
    // Asking for the size taken at opening keeps the result within maxBytes even if the file has
    // grown since.
    const std::vector<uint8_t> bytes = read(static_cast<size_t>(size_));
    return std::string(bytes.begin(), bytes.end());
}

void requireRegularFile(const std::string& path, const std::string& what) { InputFile checked(path, what); }

}  // namespace curlweave::runner
