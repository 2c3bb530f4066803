#pragma once
// Counts heap allocations made through operator new while a counter is alive (this test
// executable replaces the global operator new and delete to do so).

#include <cstddef>
#include <cstdint>

namespace curlweave::test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    uint64_t count() const;  // allocations since construction

private:
    uint64_t start_;
};

// While alive, every allocation of at least fromBytes made on this thread throws
// std::bad_alloc: memory exhaustion at a chosen point.
class AllocationFailure {
public:
    explicit AllocationFailure(std::size_t fromBytes);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

private:
    std::size_t previous_;
};

}  // namespace curlweave::test
