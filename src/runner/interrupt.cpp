#include "runner/interrupt.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstring>

namespace curlweave::runner {
namespace {

constexpr int kSlots = 64;  // a few frames in flight, each with a file per output
constexpr size_t kPathBytes = 4096;

// Only lock-free atomics and fixed arrays: the handler may run between any two instructions.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gSlotClaimed[kSlots];  // taken by a writer (files are written on several threads)
std::atomic<bool> gSlotUsed[kSlots];     // its path is complete and the handler may remove it
char gSlotPath[kSlots][kPathBytes];
std::atomic<pid_t> gChild[kSlots];  // 0: free
constexpr int kChildGraceMs = 250;  // ffmpeg ends at once on SIGTERM; a stuck one is killed

void onSignal(int signalNumber) {
    int expected = 0;
    if (gStopSignal.compare_exchange_strong(expected, signalNumber)) return;
    pid_t children[kSlots];
    int count = 0;
    for (int i = 0; i < kSlots; ++i)
        if (const pid_t pid = gChild[i].load(); pid > 0) children[count++] = pid;
    endProcesses(children, count, kChildGraceMs);
    for (int i = 0; i < kSlots; ++i)
        if (gSlotUsed[i].load()) ::unlink(gSlotPath[i]);
    static const char message[] = "curlweave: interrupted\n";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, message, sizeof(message) - 1);
    ::_exit(128 + signalNumber);
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking write to a pipe returns, and we check the flag
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed ffmpeg pipe must surface as a write error, not kill the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool stopRequested() { return gStopSignal.load() != 0; }
int stopSignal() { return gStopSignal.load(); }
void requestStop(int signalNumber) {
    int expected = 0;
    gStopSignal.compare_exchange_strong(expected, signalNumber);
}
void clearStopRequest() { gStopSignal.store(0); }

int registerTemporaryFile(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool claimed = false;
        if (!gSlotClaimed[i].compare_exchange_strong(claimed, true)) continue;
        std::memcpy(gSlotPath[i], path.c_str(), path.size() + 1);
        gSlotUsed[i].store(true);  // published after the path is complete
        return i;
    }
    return -1;
}

void unregisterTemporaryFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    gSlotUsed[slot].store(false);
    gSlotClaimed[slot].store(false);
}

int registerChildProcess(pid_t pid) {
    for (int i = 0; i < kSlots; ++i) {
        pid_t free = 0;
        if (gChild[i].compare_exchange_strong(free, pid)) return i;
    }
    return -1;
}

void unregisterChildProcess(int slot) {
    if (slot >= 0 && slot < kSlots) gChild[slot].store(0);
}

void endProcesses(const pid_t* pids, int count, int graceMs) {
    constexpr int kMaxCount = 64;
    constexpr int kStepMs = 5;
    bool reaped[kMaxCount] = {};
    count = count < kMaxCount ? count : kMaxCount;
    const auto reapFinished = [&](int options) {
        int left = 0;
        for (int i = 0; i < count; ++i) {
            if (reaped[i]) continue;
            int status = 0;
            pid_t r = 0;
            do r = ::waitpid(pids[i], &status, options);
            while (r < 0 && errno == EINTR);
            // ECHILD: another thread reaped it.
            if (r == pids[i] || (r < 0 && errno == ECHILD)) reaped[i] = true;
            else ++left;
        }
        return left;
    };
    for (int i = 0; i < count; ++i) ::kill(pids[i], SIGTERM);
    for (int waited = 0; reapFinished(WNOHANG) > 0 && waited < graceMs; waited += kStepMs) {
        const struct timespec step = {0, kStepMs * 1000000L};
        ::nanosleep(&step, nullptr);
    }
    for (int i = 0; i < count; ++i)
        if (!reaped[i]) ::kill(pids[i], SIGKILL);
    reapFinished(0);
}

RunnerError interruptedError(const std::string& what) {
    const int signalNumber = stopSignal() != 0 ? stopSignal() : SIGINT;
    return RunnerError(static_cast<ExitStatus>(128 + signalNumber), what + ": interrupted");
}

}  // namespace curlweave::runner
