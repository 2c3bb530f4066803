#include "support/test_threads.h"

#include <atomic>
#include <thread>
#include <vector>

namespace curlweave::test {

bool TestThreads::dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
    auto& threads = *static_cast<TestThreads*>(self);
    ++threads.dispatches_;
    // Jobs are handed out from a shared counter, starting at a seed-dependent offset, so which
    // thread runs which job differs from dispatch to dispatch.
    const int start = static_cast<int>(threads.seed_ % static_cast<uint32_t>(jobCount > 0 ? jobCount : 1));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads.count_));
    for (int t = 0; t < threads.count_; ++t) {
        workers.emplace_back([&, t] {
            for (int k = next.fetch_add(1); k < jobCount; k = next.fetch_add(1)) job(context, t, (start + k) % jobCount);
        });
    }
    for (std::thread& w : workers) w.join();
    threads.seed_ = threads.seed_ * 1664525u + 1013904223u;
    return true;
}

}  // namespace curlweave::test
