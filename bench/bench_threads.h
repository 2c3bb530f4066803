#pragma once
// Worker threads kept for the whole run and lent to the stages the way a host lends its own: the
// calling thread takes part as thread 0. Stands in for the host's pool in the stage benchmarks,
// so that a thread-count column measures the stage and not the starting of threads.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave::bench {

class BenchThreads {
public:
    explicit BenchThreads(int count);  // threads in all, the caller included
    ~BenchThreads();
    BenchThreads(const BenchThreads&) = delete;
    BenchThreads& operator=(const BenchThreads&) = delete;

    HostThreads lent() { return HostThreads{&BenchThreads::dispatch, this, count_}; }

private:
    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job);
    // Runs jobs of the current batch while there are any left to take.
    void takeJobs(int thread);
    void work(int thread);

    // The batch and its next job in one word, so that a thread late for a batch can never take a
    // job of the next one: generation (16 bits), job count (24), next job (24).
    static constexpr int kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
    static constexpr int kGenerationShift = 2 * kIndexBits;

    int count_;
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> state_{0};
    std::atomic<int> finished_{0};  // jobs of the batch that have returned
    std::atomic<bool> stop_{false};
    uint64_t generation_ = 0;
    void* context_ = nullptr;
    HostThreads::Job job_ = nullptr;
};

// A runner for a stage benchmark: inline for one thread, else lent a pool of `threads` kept for
// the run.
void lendBenchThreads(ParallelRunner& runner, int threads);

}  // namespace curlweave::bench
