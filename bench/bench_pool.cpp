#include "bench_pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace curlweave::bench {
namespace {

// Each dispatch is a round. Jobs are taken by tickets that carry the round's number, so a worker
// that wakes late for a round that has ended takes nothing from the next; the caller waits for
// the round's jobs, not for every worker to have looked in. Workers spin a little between
// rounds, as a host's worker threads do, since the stages of a sub-step follow closely.
class ThreadPool {
public:
    explicit ThreadPool(int count) {
        for (int t = 1; t < count; ++t) workers_.emplace_back([this, t] { work(t); });
    }
    ~ThreadPool() {
        stopping_.store(true);
        round_.fetch_add(1);
        round_.notify_all();
        for (std::thread& w : workers_) w.join();
    }

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
        static_cast<ThreadPool*>(self)->run(jobCount, context, job);
        return true;
    }

private:
    static uint64_t tagged(uint32_t round, uint32_t value) { return (static_cast<uint64_t>(round) << 32) | value; }

    void run(int jobCount, void* context, HostThreads::Job job) {
        const uint32_t round = round_.load() + 1;
        job_.store(job);
        context_.store(context);
        done_.store(0);
        jobs_.store(tagged(round, static_cast<uint32_t>(jobCount)));
        ticket_.store(tagged(round, 0));
        round_.store(round);
        round_.notify_all();
        take(round, 0);
        for (int seen = done_.load(); seen < jobCount; seen = done_.load()) done_.wait(seen);
    }

    void take(uint32_t round, int thread) {
        for (;;) {
            // Only a ticket of this round is taken: one of the next belongs to its workers.
            uint64_t ticket = ticket_.load();
            do {
                if ((ticket >> 32) != round) return;
            } while (!ticket_.compare_exchange_weak(ticket, ticket + 1));
            const uint64_t jobs = jobs_.load();
            if ((ticket >> 32) != round || (jobs >> 32) != round) return;  // a later round
            const uint32_t k = static_cast<uint32_t>(ticket);
            const uint32_t count = static_cast<uint32_t>(jobs);
            if (k >= count) return;
            // The round cannot end before this job is done, so these are its own.
            job_.load()(context_.load(), thread, static_cast<int>(k));
            if (done_.fetch_add(1) + 1 == static_cast<int>(count)) done_.notify_all();
        }
    }

    void work(int thread) {
        uint32_t seen = 0;
        for (;;) {
            uint32_t round = round_.load();
            const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (round == seen && std::chrono::steady_clock::now() < spinUntil) round = round_.load();
            if (round == seen) {
                round_.wait(seen);
                round = round_.load();
            }
            if (stopping_.load()) return;
            seen = round;
            take(round, thread);
        }
    }

    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> round_{0};
    std::atomic<uint64_t> ticket_{0};  // round, next job
    std::atomic<uint64_t> jobs_{0};    // round, job count
    std::atomic<int> done_{0};
    std::atomic<HostThreads::Job> job_{nullptr};
    std::atomic<void*> context_{nullptr};
};

}  // namespace

HostThreads pooledThreads(int count) {
    if (count <= 1) return HostThreads{};
    static std::map<int, std::unique_ptr<ThreadPool>> pools;
    std::unique_ptr<ThreadPool>& pool = pools[count];
    if (!pool) pool = std::make_unique<ThreadPool>(count);
    return HostThreads{&ThreadPool::dispatch, pool.get(), pool->threadCount()};
}

}  // namespace curlweave::bench
