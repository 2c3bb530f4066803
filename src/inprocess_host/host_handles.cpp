/*
 * Serves memory handles to an effect and keeps account of how they are used. Each handle is the
 * address of a heap-allocated Block and also its key in blocks_, so an unknown handle is detected
 * by lookup and never dereferenced. The static functions in the suite table find their object
 * through host_context, then work under mutex_. Misuse does not stop the program: it adds to
 * unknownCalls_, and the call returns null, zero or nothing.
 */
#include "inprocess_host/host_handles.h"


namespace curlweave::inprocess {

HostHandleSuite::HostHandleSuite() {
    suite_.host_context = this;
    suite_.host_new_handle = &HostHandleSuite::newHandle;
    suite_.host_lock_handle = &HostHandleSuite::lockHandle;
    suite_.host_unlock_handle = &HostHandleSuite::unlockHandle;
    suite_.host_dispose_handle = &HostHandleSuite::disposeHandle;
    suite_.host_get_handle_size = &HostHandleSuite::handleSize;
}

HostHandleSuite& HostHandleSuite::self(const PF_HandleSuite2* suite) {
    return *static_cast<HostHandleSuite*>(suite->host_context);
}

// The caller must hold mutex_, and may use the returned pointer only while it does, since a
// dispose on another thread destroys the block.
HostHandleSuite::Block* HostHandleSuite::find(PF_Handle handle) const {
    const auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : it->second.get();
}

PF_Handle HostHandleSuite::create(const std::vector<uint8_t>& bytes) {
    auto block = std::make_unique<Block>();
    block->bytes = bytes;
    // Taken before the move below empties block. Moving the unique_ptr does not move the Block, so
    // the address stays valid as the handle.
    const auto handle = reinterpret_cast<PF_Handle>(block.get());
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.emplace(handle, std::move(block));
    return handle;
}

std::vector<uint8_t> HostHandleSuite::contents(PF_Handle handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Block* block = find(handle);
    // Returns a copy. An unknown handle and a zero-sized block both give an empty vector; isLive
    // tells them apart.
    return block != nullptr ? block->bytes : std::vector<uint8_t>{};
}

bool HostHandleSuite::isLive(PF_Handle handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return find(handle) != nullptr;
}

void HostHandleSuite::dispose(PF_Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Disposing null is ignored, while a second dispose of the same handle counts as an unknown
    // call.
    if (blocks_.erase(handle) == 0 && handle != nullptr) unknownCalls_.fetch_add(1);
}

size_t HostHandleSuite::liveCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

int64_t HostHandleSuite::outstandingLocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t total = 0;
    for (const auto& entry : blocks_) total += entry.second->locks;
    return total;
}

PF_Handle HostHandleSuite::newHandle(const PF_HandleSuite2* suite, uint64_t size) {
    HostHandleSuite& host = self(suite);
    // Exactly 2^30 bytes is still accepted; one byte more is refused with null.
    if (host.failNewHandle.load() || size > (uint64_t{1} << 30)) return nullptr;
    // Fresh blocks hold a pattern, not zeros, so that code relying on zeroed memory shows up.
    return host.create(std::vector<uint8_t>(static_cast<size_t>(size), 0xA5));
}

void* HostHandleSuite::lockHandle(const PF_HandleSuite2* suite, PF_Handle handle) {
    HostHandleSuite& host = self(suite);
    std::lock_guard<std::mutex> lock(host.mutex_);
    Block* block = host.find(handle);
    if (block == nullptr) {
        host.unknownCalls_.fetch_add(1);
        return nullptr;
    }
    // Tested after the lookup, so an unknown handle is counted even while locks are made to fail.
    // A refused lock adds nothing to the count and needs no unlock.
    if (host.failLock.load()) return nullptr;
    ++block->locks;
    // A zero-sized block still has an address to hand out.
    return block->bytes.empty() ? static_cast<void*>(block) : block->bytes.data();
}

void HostHandleSuite::unlockHandle(const PF_HandleSuite2* suite, PF_Handle handle) {
    HostHandleSuite& host = self(suite);
    std::lock_guard<std::mutex> lock(host.mutex_);
    Block* block = host.find(handle);
    // An unlock without a matching lock is counted as misuse, and the lock count stays at 0
    // instead of going below it.
    if (block == nullptr || block->locks == 0) {
        host.unknownCalls_.fetch_add(1);
        return;
    }
    --block->locks;
}

// Takes no lock here because dispose locks mutex_ itself, and std::mutex cannot be locked twice by
// one thread.
void HostHandleSuite::disposeHandle(const PF_HandleSuite2* suite, PF_Handle handle) { self(suite).dispose(handle); }

uint64_t HostHandleSuite::handleSize(const PF_HandleSuite2* suite, PF_Handle handle) {
    HostHandleSuite& host = self(suite);
    std::lock_guard<std::mutex> lock(host.mutex_);
    const Block* block = host.find(handle);
    // Zero is also the size of an empty block; only the unknown handle raises the counter.
    if (block == nullptr) {
        host.unknownCalls_.fetch_add(1);
        return 0;
    }
    return block->bytes.size();
}

}  // namespace curlweave::inprocess
