#include "runner/interrupt.h"

#include <signal.h>
#include <unistd.h>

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

void onSignal(int signalNumber) {
    int expected = 0;
    if (gStopSignal.compare_exchange_strong(expected, signalNumber)) return;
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

}  // namespace curlweave::runner
