#include "inprocess_host/worker_threads.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

// The thread-sanitizer build compiles this file uninstrumented (TBB's library is, and the
// template code its headers put here would look racy), so the hand-overs of our data to the
// workers and back are stated to the sanitizer here.
#ifdef CURLWEAVE_TSAN_ANNOTATE
#include <sanitizer/tsan_interface.h>
#define CURLWEAVE_HANDED_OVER(address) __tsan_release(address)
#define CURLWEAVE_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define CURLWEAVE_HANDED_OVER(address) static_cast<void>(address)
#define CURLWEAVE_TAKEN_OVER(address) static_cast<void>(address)
#endif

namespace curlweave::inprocess {

struct WorkerThreads::Arena {
    // One slot is kept for the calling thread (TBB's default), so the thread that hands work
    // over works on it too, and the arena asks the pool for count - 1 workers.
    explicit Arena(int count) : arena(count) {}
    tbb::task_arena arena;
};

namespace {

class ArenaTask final : public BackgroundTask {
public:
    ArenaTask(tbb::task_arena& arena, std::function<void()> work) : arena_(arena), work_(std::move(work)) {
        CURLWEAVE_HANDED_OVER(this);
        arena_.execute([this] {
            group_.run([this] {
                CURLWEAVE_TAKEN_OVER(this);
                try {
                    work_();
                } catch (...) {
                    error_ = std::current_exception();
                }
                CURLWEAVE_HANDED_OVER(&finished_);
                finished_.store(true, std::memory_order_release);
            });
        });
    }
    ~ArenaTask() noexcept override { join(); }

    bool finished() const override {
        if (!finished_.load(std::memory_order_acquire)) return false;
        CURLWEAVE_TAKEN_OVER(const_cast<std::atomic<bool>*>(&finished_));
        return true;
    }
    void wait() override {
        join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void join() {
        if (joined_) return;
        arena_.execute([this] { group_.wait(); });
        joined_ = true;
        CURLWEAVE_TAKEN_OVER(&finished_);
    }

    tbb::task_arena& arena_;
    std::function<void()> work_;
    tbb::task_group group_;
    std::atomic<bool> finished_{false};
    std::exception_ptr error_;
    bool joined_ = false;
};

}  // namespace

int WorkerThreads::available() { return std::max(1, tbb::info::default_concurrency()); }

WorkerThreads::WorkerThreads(int count)
    : count_(count > 0 ? count : available()), arena_(std::make_unique<Arena>(count_)) {}

WorkerThreads::~WorkerThreads() = default;

void WorkerThreads::parallelFor(int total, int grain, const std::function<void(int, int, int)>& body) {
    if (total <= 0) return;
    int handOver = 0;
    int done = 0;
    CURLWEAVE_HANDED_OVER(&handOver);
    arena_->arena.execute([&] {
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, total, static_cast<size_t>(std::max(grain, 1))),
                              [&](const tbb::blocked_range<int>& range) {
                                  CURLWEAVE_TAKEN_OVER(&handOver);
                                  body(range.begin(), range.end(), tbb::this_task_arena::current_thread_index());
                                  CURLWEAVE_HANDED_OVER(&done);
                              });
        });
    });
    CURLWEAVE_TAKEN_OVER(&done);
}

std::unique_ptr<BackgroundTask> WorkerThreads::start(std::function<void()> work) {
    return std::make_unique<ArenaTask>(arena_->arena, std::move(work));
}

}  // namespace curlweave::inprocess
