#include "bench_threads.h"

#include <map>
#include <memory>

namespace curlweave::bench {
namespace {

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

BenchThreads::BenchThreads(int count) : count_(count > 1 ? count : 1) {
    for (int t = 1; t < count_; ++t) workers_.emplace_back([this, t] { work(t); });
}

BenchThreads::~BenchThreads() {
    stop_.store(true);
    state_.fetch_add(uint64_t{1} << kGenerationShift);
    state_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void BenchThreads::takeJobs(int thread) {
    for (;;) {
        // Taking a job of a batch that is over only moves its counter past the end; a job taken
        // keeps its batch (and so context_ and job_) alive until it returns.
        const uint64_t s = state_.fetch_add(1, std::memory_order_acq_rel);
        const uint64_t jobs = (s >> kIndexBits) & kIndexMask;
        const uint64_t k = s & kIndexMask;
        if (k >= jobs) return;
        job_(context_, thread, static_cast<int>(k));
        finished_.fetch_add(1, std::memory_order_release);
    }
}

void BenchThreads::work(int thread) {
    uint64_t seen = 0;  // the generation last worked on
    for (;;) {
        // Spin a little first: a stage's batches follow each other closely.
        uint64_t s = state_.load(std::memory_order_acquire);
        for (int spin = 0; (s >> kGenerationShift) == seen && spin < 20000; ++spin) {
            pause();
            s = state_.load(std::memory_order_acquire);
        }
        while ((s >> kGenerationShift) == seen) {
            state_.wait(s, std::memory_order_acquire);
            s = state_.load(std::memory_order_acquire);
        }
        if (stop_.load()) return;
        seen = s >> kGenerationShift;
        takeJobs(thread);
    }
}

bool BenchThreads::dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
    auto& pool = *static_cast<BenchThreads*>(self);
    if (static_cast<uint64_t>(jobCount) >= (kIndexMask >> 1)) return false;  // the caller runs them
    pool.context_ = context;
    pool.job_ = job;
    pool.finished_.store(0, std::memory_order_relaxed);
    pool.generation_ = (pool.generation_ + 1) & 0xffff;
    if (pool.generation_ == 0) pool.generation_ = 1;  // 0 is "none yet" for the workers
    pool.state_.store(pool.generation_ << kGenerationShift | static_cast<uint64_t>(jobCount) << kIndexBits,
                      std::memory_order_release);
    pool.state_.notify_all();
    pool.takeJobs(0);
    while (pool.finished_.load(std::memory_order_acquire) < jobCount) pause();
    return true;
}

void lendBenchThreads(ParallelRunner& runner, int threads) {
    static std::map<int, std::unique_ptr<BenchThreads>> pools;  // one per count, kept for the run
    if (threads <= 1) {
        runner.reclaim();
        return;
    }
    std::unique_ptr<BenchThreads>& pool = pools[threads];
    if (!pool) pool = std::make_unique<BenchThreads>(threads);
    runner.lend(pool->lent());
}

}  // namespace curlweave::bench
