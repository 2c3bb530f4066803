#pragma once
// The host's handle suite: relocatable blocks the effect allocates (its sequence data) and the
// host keeps and saves. Thread-safe; can be made to refuse allocations and locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/effect_entry.h"

namespace curlweave::inprocess {

class HostHandleSuite {
public:
    HostHandleSuite();
    HostHandleSuite(const HostHandleSuite&) = delete;
    HostHandleSuite& operator=(const HostHandleSuite&) = delete;

    const PF_HandleSuite2* suite() const { return &suite_; }

    // Host side: a block holding bytes (a reopened project's sequence data), its contents
    // (empty for an unknown handle), and disposal.
    PF_Handle create(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> contents(PF_Handle handle) const;
    bool isLive(PF_Handle handle) const;
    void dispose(PF_Handle handle);

    size_t liveCount() const;
    int64_t outstandingLocks() const;  // locks not yet unlocked, over every block
    int64_t unknownHandleCalls() const { return unknownCalls_.load(); }  // calls naming no live block

    // Faults, set between calls.
    std::atomic<bool> failNewHandle{false};
    std::atomic<bool> failLock{false};

private:
    struct Block {
        std::vector<uint8_t> bytes;
        int64_t locks = 0;
    };
    static HostHandleSuite& self(const PF_HandleSuite2* suite);
    static PF_Handle newHandle(const PF_HandleSuite2* suite, uint64_t size);
    static void* lockHandle(const PF_HandleSuite2* suite, PF_Handle handle);
    static void unlockHandle(const PF_HandleSuite2* suite, PF_Handle handle);
    static void disposeHandle(const PF_HandleSuite2* suite, PF_Handle handle);
    static uint64_t handleSize(const PF_HandleSuite2* suite, PF_Handle handle);

    Block* find(PF_Handle handle) const;  // mutex_ held

    PF_HandleSuite2 suite_{};
    mutable std::mutex mutex_;
    std::unordered_map<PF_Handle, std::unique_ptr<Block>> blocks_;
    std::atomic<int64_t> unknownCalls_{0};
};

}  // namespace curlweave::inprocess
