#include "runner/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "runner/runner_error.h"

extern char** environ;

namespace curlweave::runner {

std::string findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        start = colon == std::string::npos ? folders.size() + 1 : colon + 1;
        if (folder.empty()) folder.assign(1, '.');  // assign(const char*) trips a false GCC 12 -Wrestrict
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, PipeTo pipe) {
    char stderrTemplate[] = "/tmp/curlweave-ffmpeg-XXXXXX";
    const int errFd = ::mkstemp(stderrTemplate);
    if (errFd < 0) throw RunnerError(ExitStatus::FfmpegFailed, std::string("cannot create a temporary file: ") + std::strerror(errno));
    stderrPath_ = stderrTemplate;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ::close(errFd);
        throw RunnerError(ExitStatus::FfmpegFailed, std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    const int childEnd = pipe == PipeTo::Stdin ? fds[0] : fds[1];
    fd_ = pipe == PipeTo::Stdin ? fds[1] : fds[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, pipe == PipeTo::Stdin ? STDIN_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    if (pipe == PipeTo::Stdout) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // The child starts with default signal handling (our Ctrl-C handler must not run in it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int err = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childEnd);
    ::close(errFd);
    if (err != 0) {
        pid_ = -1;
        ::close(fd_);
        fd_ = -1;
        ::unlink(stderrPath_.c_str());
        throw RunnerError(ExitStatus::FfmpegFailed, "cannot start '" + argv[0] + "': " + std::strerror(err));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ < 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (fd_ >= 0) ::close(fd_);
    if (!stderrPath_.empty()) ::unlink(stderrPath_.c_str());
}

bool ChildProcess::writeAll(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long ChildProcess::readSome(void* data, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

bool ChildProcess::readExact(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const long n = readSome(p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int ChildProcess::finish() {
    if (status_ >= 0) return status_;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            status_ = 127;
            return status_;
        }
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::string ChildProcess::lastErrorLine() const {
    std::ifstream in(stderrPath_);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last;
}

}  // namespace curlweave::runner
