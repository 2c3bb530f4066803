#pragma once
// Work spread over threads the host lends. A stage cuts its work into jobs whose number and
// bounds depend only on the size of the problem, never on how many threads run them, and every
// job writes only its own outputs (its rows, its tiles, its nodes); so the results are the same
// bit for bit on any number of threads, and without lent threads the same jobs run in order on
// the calling thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace curlweave {

// The host's threads for one call, as the plug-in obtains them from its host.
struct HostThreads {
    using Job = void (*)(void* context, int thread, int job);
    // Runs job(context, thread, i) for every i in [0, jobCount) across the host's threads and
    // returns once every call has returned: true when every job ran, false when the host stopped
    // early (then some jobs may not have run at all).
    using Dispatch = bool (*)(void* host, int jobCount, void* context, Job job);

    Dispatch dispatch = nullptr;  // null: no threads lent, everything runs on the calling thread
    void* host = nullptr;
    int threadCount = 1;          // thread indices passed to jobs lie in [0, threadCount)
};

// Number of jobs that cut `total` items into pieces of `grain` (the last one may be shorter).
inline int jobCountFor(size_t total, size_t grain) {
    if (total == 0) return 0;
    const size_t g = grain > 0 ? grain : 1;
    const size_t jobs = (total + g - 1) / g;
    return jobs > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(jobs);
}

// Items [begin, end) of job `job` of that cut.
struct JobRange {
    size_t begin = 0;
    size_t end = 0;
};
inline JobRange jobRange(size_t total, size_t grain, int job) {
    const size_t g = grain > 0 ? grain : 1;
    const size_t begin = std::min(total, static_cast<size_t>(job) * g);
    return JobRange{begin, std::min(total, begin + g)};
}

// Runs a stage's jobs on the lent threads. Owned by an engine and used by one frame at a time:
// calls do not nest (a job must not start jobs of its own on the same runner).
class ParallelRunner {
public:
    // Threads for the calls that follow, until lent again; the default runs inline.
    void lend(const HostThreads& threads) { threads_ = threads.dispatch != nullptr ? threads : HostThreads{}; }
    void reclaim() { threads_ = HostThreads{}; }

    // Per-worker scratch is sized by this; thread indices given to bodies lie below it.
    int threadCount() const { return threads_.threadCount > 1 ? threads_.threadCount : 1; }

    // body(job, thread) for every job in [0, jobCount). Returns when all have run. An exception
    // a body throws is rethrown here, on the calling thread, once every job has returned; the
    // jobs a host skipped by stopping early are run here on the calling thread.
    template <typename Body>
    void forEach(int jobCount, Body&& body) {
        if (jobCount <= 0) return;
        if (threads_.dispatch == nullptr || threads_.threadCount <= 1 || jobCount == 1) {
            for (int job = 0; job < jobCount; ++job) body(job, 0);
            return;
        }
        // Grows once to the largest job count; steady-state frames allocate nothing.
        if (done_.size() < static_cast<size_t>(jobCount)) done_.resize(static_cast<size_t>(jobCount));
        std::fill_n(done_.begin(), jobCount, uint8_t{0});
        Batch<Body> batch{&body, done_.data(), {}, {}};
        const bool complete = threads_.dispatch(threads_.host, jobCount, &batch, &Batch<Body>::run);
        if (batch.failure) std::rethrow_exception(batch.failure);
        if (!complete) {
            for (int job = 0; job < jobCount; ++job) {
                if (done_[static_cast<size_t>(job)] == 0) body(job, 0);
            }
        }
    }

private:
    template <typename Body>
    struct Batch {
        Body* body;
        uint8_t* done;  // one byte per job, each written by the thread that ran it
        std::mutex failureMutex;
        std::exception_ptr failure;

        static void run(void* context, int thread, int job) {
            auto& batch = *static_cast<Batch*>(context);
            try {
                (*batch.body)(job, thread);
                batch.done[job] = 1;
            } catch (...) {
                // Nothing may cross the host's call boundary; the first failure is rethrown later.
                std::lock_guard<std::mutex> lock(batch.failureMutex);
                if (!batch.failure) batch.failure = std::current_exception();
                batch.done[job] = 1;  // not run again: its exception stands for it
            }
        }
    };

    HostThreads threads_;
    std::vector<uint8_t> done_;
};

}  // namespace curlweave
