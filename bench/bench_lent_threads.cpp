/*
 * Runs numbered jobs on a fixed set of threads plus the caller. Each dispatch publishes the job
 * and then raises a generation counter; workers that see it change draw job indices from a shared
 * counter alongside the caller. The caller returns only after every worker has checked in, so
 * dispatches on one pool must not overlap.
 */
#include "bench_lent_threads.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace curlweave::bench {
namespace {

constexpr int kSpinsBeforeSleep = 1 << 16;

class SpinningPool {
public:
    explicit SpinningPool(int count) {
        for (int t = 1; t < count; ++t) workers_.emplace_back([this, t] { work(t); });
    }
    ~SpinningPool() {
        // Set before the generation is raised, so a worker woken by the change sees the stop and
        // exits instead of taking jobs.
        stopping_.store(true);
        generation_.fetch_add(1);
        generation_.notify_all();
        for (std::thread& w : workers_) w.join();
    }

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
        static_cast<SpinningPool*>(self)->run(jobCount, context, job);
        return true;
    }

private:
    void run(int jobCount, void* context, HostThreads::Job job) {
        job_ = job;
        context_ = context;
        jobCount_ = jobCount;
        next_.store(0);
        finished_.store(0);
        // The release pairs with the workers' acquire loads, making the plain job fields and the
        // reset counters visible to them.
        generation_.fetch_add(1, std::memory_order_release);
        generation_.notify_all();
        take(0);
        // Waiting for workers rather than jobs means none is still drawing indices when the next
        // dispatch resets them.
        const int workers = static_cast<int>(workers_.size());
        while (finished_.load(std::memory_order_acquire) != workers) std::this_thread::yield();
    }

    void take(int thread) {
        // Each thread ends on one index past the range: 10 jobs on 4 threads leave the counter at
        // 14.
        for (int k = next_.fetch_add(1); k < jobCount_; k = next_.fetch_add(1)) job_(context_, thread, k);
    }

    void work(int thread) {
        unsigned seen = 0;  // the generation before the first dispatch, whenever this thread starts
        for (;;) {
            unsigned now = generation_.load(std::memory_order_acquire);
            for (int spin = 0; now == seen && spin < kSpinsBeforeSleep; ++spin) {
                now = generation_.load(std::memory_order_acquire);
            }
            if (now == seen) {
                // Returns at once if the generation has already moved on, so no dispatch is
                // missed.
                generation_.wait(seen);
                continue;
            }
            seen = now;
            if (stopping_.load()) return;
            take(thread);
            finished_.fetch_add(1, std::memory_order_release);
        }
    }

    std::vector<std::thread> workers_;
    std::atomic<unsigned> generation_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> next_{0};
    std::atomic<int> finished_{0};
    HostThreads::Job job_ = nullptr;
    void* context_ = nullptr;
    int jobCount_ = 0;
};

}  // namespace

HostThreads lentBenchThreads(int count) {
    if (count <= 1) return HostThreads{};
    static std::map<int, std::unique_ptr<SpinningPool>> pools;
    std::unique_ptr<SpinningPool>& pool = pools[count];
    if (!pool) pool = std::make_unique<SpinningPool>(count);
    return HostThreads{&SpinningPool::dispatch, pool.get(), pool->threadCount()};
}

}  // namespace curlweave::bench
