#include "bench_threads.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace curlweave::bench {
namespace {

class ThreadPool {
public:
    explicit ThreadPool(int count) {
        for (int t = 1; t < count; ++t) workers_.emplace_back([this, t] { work(t); });
    }
    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& w : workers_) w.join();
    }

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
        static_cast<ThreadPool*>(self)->run(jobCount, context, job);
        return true;
    }

private:
    void run(int jobCount, void* context, HostThreads::Job job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            context_ = context;
            jobCount_ = jobCount;
            next_.store(0);
            busy_ = static_cast<int>(workers_.size());
            ++round_;
        }
        wake_.notify_all();
        take(0);
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
    }

    void take(int thread) {
        for (int k = next_.fetch_add(1); k < jobCount_; k = next_.fetch_add(1)) job_(context_, thread, k);
    }

    void work(int thread) {
        unsigned seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || round_ != seen; });
                if (stopping_) return;
                seen = round_;
            }
            take(thread);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) idle_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool stopping_ = false;
    unsigned round_ = 0;
    int busy_ = 0;
    HostThreads::Job job_ = nullptr;
    void* context_ = nullptr;
    int jobCount_ = 0;
    std::atomic<int> next_{0};
};

}  // namespace

HostThreads benchThreads(int count) {
    if (count <= 1) return HostThreads{};
    static std::map<int, std::unique_ptr<ThreadPool>> pools;
    std::unique_ptr<ThreadPool>& pool = pools[count];
    if (!pool) pool = std::make_unique<ThreadPool>(count);
    return HostThreads{&ThreadPool::dispatch, pool.get(), pool->threadCount()};
}

}  // namespace curlweave::bench
