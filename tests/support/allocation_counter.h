#pragma once
// Counts heap allocations made through operator new while a counter is alive (this test
// executable replaces the global operator new and delete to do so).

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

}  // namespace curlweave::test
