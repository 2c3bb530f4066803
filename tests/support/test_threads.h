#pragma once
// Threads lent the way a host lends them, for tests of stages that spread over threads: each
// dispatch starts `count` threads that take the jobs in an interleaved order (so neighbouring
// jobs run on different threads), and the order varies with the seed.

#include <cstdint>

#include "base/parallel_for.h"

namespace curlweave::test {

class TestThreads {
public:
    explicit TestThreads(int count, uint32_t seed = 1) : count_(count), seed_(seed) {}
    HostThreads lent() { return HostThreads{&TestThreads::dispatch, this, count_}; }
    int dispatches() const { return dispatches_; }

private:
    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job);
    int count_;
    uint32_t seed_;
    int dispatches_ = 0;
};

}  // namespace curlweave::test
