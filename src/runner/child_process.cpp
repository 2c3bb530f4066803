/*
 * Runs a helper program with one pipe to it and its error output in an unlinked temporary file.
 * The constructor sets up descriptors and spawns; writeAll, readExact and readSome then move data
 * over a non-blocking pipe end, falling back to waitReady when it is full or empty. The finish
 * method closes that end and polls for the exit, and lastErrorLine reads the error file. A status_
 * below zero means no result has been recorded yet, which decides whether the destructor must
 * still end the process.
 */
#include "runner/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runner/interrupt.h"
#include "runner/runner_error.h"

extern char** environ;

namespace curlweave::runner {
namespace {

constexpr int kPollMs = 100;        // how often a wait looks at the stop request
constexpr int kGraceMs = 250;       // from SIGTERM to SIGKILL
constexpr int kOutputChildFd = 3;   // where the program finds outputFd

}  // namespace

std::string findOnPath(const std::string& name) {
    // A name with a slash is taken as a path and never searched for.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    size_t start = 0;
    // The bound is inclusive so that a trailing colon still yields its empty last entry: for
    // "/bin:" start becomes 5, equal to the size, and one more round runs.
    while (start <= folders.size()) {
        const size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        start = colon == std::string::npos ? folders.size() + 1 : colon + 1;
        if (folder.empty()) folder.assign(1, '.');  // assign(const char*) trips a false GCC 12 -Wrestrict
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // Folders usually carry the execute bit too, so access alone would accept a folder of that
        // name.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, PipeTo pipe, int outputFd) {
    // Nameless from the start: nothing to remove on any way out, and nothing to plant.
    char stderrTemplate[] = "/tmp/curlweave-ffmpeg-XXXXXX";
    const int errFd = ::mkostemp(stderrTemplate, O_CLOEXEC);
    if (errFd < 0) throw RunnerError(ExitStatus::FfmpegFailed, std::string("cannot create a temporary file: ") + std::strerror(errno));
    ::unlink(stderrTemplate);
    // If the constructor throws, the destructor does not run, so each failure path below closes
    // the descriptors itself.
    stderrFd_ = errFd;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        // Saved first because close may overwrite errno.
        const int why = errno;
        ::close(errFd);
        throw RunnerError(ExitStatus::FfmpegFailed, std::string("cannot create a pipe: ") + std::strerror(why));
    }
    // A pipe is read at fds[0] and written at fds[1]. The two ends have separate status flags, so
    // making ours non-blocking leaves the child's blocking.
    const int childEnd = pipe == PipeTo::Stdin ? fds[0] : fds[1];
    fd_ = pipe == PipeTo::Stdin ? fds[1] : fds[0];
    // Our end never blocks: a wait is a poll that can look at the stop request.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // A copy above the standard numbers, so dup2 to 3 always happens (and clears close-on-exec).
    const int outputCopy = outputFd < 0 ? -1 : ::fcntl(outputFd, F_DUPFD_CLOEXEC, 10);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, pipe == PipeTo::Stdin ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    // With only its output piped, the program reads end of file on standard input instead of
    // sharing ours.
    if (pipe == PipeTo::Stdout) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputCopy >= 0) posix_spawn_file_actions_adddup2(&actions, outputCopy, kOutputChildFd);

    // The child starts with default signal handling (our Ctrl-C handler must not run in it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal ignored here would stay ignored across exec, so SIGPIPE has to be reset explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    // The pointers borrow from argv, which must hold at least the program path and outlive the
    // spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The call returns its error number directly rather than through errno, and does not search
    // PATH.
    const int err = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    if (outputCopy >= 0) ::close(outputCopy);
    if (err == 0) slot_ = registerChildProcess(pid_);
    if (err != 0) {
        pid_ = -1;
        ::close(fd_);
        fd_ = -1;
        ::close(errFd);
        throw RunnerError(ExitStatus::FfmpegFailed, "cannot start '" + argv[0] + "': " + std::strerror(err));
    }
}

ChildProcess::~ChildProcess() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A process already reaped must not be signalled, as its pid may by then belong to another
    // one.
    if (pid_ > 0 && status_ < 0) endProcesses(&pid_, 1, kGraceMs);
    unregisterChildProcess(slot_);
    if (stderrFd_ >= 0) ::close(stderrFd_);
}

bool ChildProcess::waitReady(short events) const {
    for (;;) {
        struct pollfd ready = {fd_, events, 0};
        const int n = ::poll(&ready, 1, kPollMs);
        // Readiness is tested before the stop request, so a pipe that is ready is still served
        // after a stop.
        if (n > 0) return true;  // readable, writable, or an error the next call reports
        if (stopRequested()) return false;
        // A timeout or an interrupted poll goes round again; other poll failures are left for the
        // following read or write to report.
        if (n < 0 && errno != EINTR) return true;
    }
}

bool ChildProcess::writeAll(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitReady(POLLOUT)) return false;
            continue;
        }
        if (n <= 0) return false;
        // A write may take only part of the data: if 65536 of 100000 bytes go through, the next
        // round offers the remaining 34464.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long ChildProcess::readSome(void* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitReady(POLLIN)) return -1;
            continue;
        }
        return static_cast<long>(n);
    }
}

bool ChildProcess::readExact(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const long n = readSome(p, size);
        // End of stream with bytes still owed counts as failure, though data already read stays in
        // the buffer. A size of zero succeeds without reading.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ChildProcess::finish() {
    if (status_ >= 0) return status_;
    // Closing comes before waiting: a program reading its standard input until end of file would
    // otherwise never exit.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int status = 0;
    // The pauses run 1, 2, 4, 8, 16, 32 and then 20 ms each, so a quick exit is noticed at once
    // and a slow one costs little polling.
    for (int sleptMs = 1;; sleptMs = sleptMs < 20 ? sleptMs * 2 : 20) {
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (r < 0 && errno != EINTR) {
            status_ = 127;
            return status_;
        }
        if (stopRequested()) {
            endProcesses(&pid_, 1, kGraceMs);
            // Recorded as 128 + 15 = 143 whichever signal ended it; being non-negative, it also
            // keeps the destructor from ending the process again.
            status_ = 128 + SIGTERM;
            return status_;
        }
        const struct timespec step = {0, sleptMs * 1000000L};
        ::nanosleep(&step, nullptr);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::string ChildProcess::lastErrorLine() const {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        // The child's standard error shares this descriptor's file offset, so reading at explicit
        // positions avoids moving the place where it writes.
        const ssize_t n = ::pread(stderrFd_, chunk, sizeof(chunk), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
        at += n;
    }
    std::string last;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Blank lines do not replace the last one kept: "bad input\n \n" gives "bad input".
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
        start = end + 1;
    }
    return last;
}

}  // namespace curlweave::runner
