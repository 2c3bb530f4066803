/*
 * Replaces the global operator new and delete with versions on malloc and free that count each
 * request in one process-wide counter. An AllocationCounter remembers the counter's value at its
 * construction and reports the difference, so allocations of other threads are included.
 * AllocationFailure sets a per-thread size limit that allocate checks, and puts the former limit
 * back when it ends.
 */
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Relaxed order is enough, as the number guards no other data.
std::atomic<uint64_t> allocations{0};
// Allocations of at least this many bytes fail on this thread (AllocationFailure); 0 = never.
thread_local std::size_t failFromBytes = 0;

// The request is counted before it can fail. With a limit of 1000, 999 bytes pass and 1000 throw.
// Size 0 becomes 1 because malloc(0) may return null, which operator new must not.
void* allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (failFromBytes != 0 && size >= failFromBytes) throw std::bad_alloc();
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment, as aligned_alloc requires: 100 bytes at 64 become
    // 128. Size 0 stays 0, so the next line asks for one full unit.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms report a forced failure as null too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
// free accepts memory from both malloc and aligned_alloc, so size and alignment can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace curlweave::test {

AllocationCounter::AllocationCounter() : start_(allocations.load(std::memory_order_relaxed)) {}
AllocationCounter::~AllocationCounter() = default;
uint64_t AllocationCounter::count() const { return allocations.load(std::memory_order_relaxed) - start_; }

// Saving the old limit lets these objects nest, if they end in reverse order on the same thread.
AllocationFailure::AllocationFailure(std::size_t fromBytes) : previous_(failFromBytes) { failFromBytes = fromBytes; }
AllocationFailure::~AllocationFailure() { failFromBytes = previous_; }

}  // namespace curlweave::test
