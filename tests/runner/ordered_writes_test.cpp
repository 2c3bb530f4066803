// Frames written on worker threads are finished in the order they were rendered, and a failure
// ends the line there.

#include "runner/ordered_writes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace curlweave::runner {
namespace {

struct Log {
    std::mutex mutex;
    std::vector<int> prepared;  // in the order the prepares returned
    std::vector<int> finished;  // in the order the finishes ran
};

// Item i prepares for longer the earlier it is, so later items are ready first.
void submitItems(OrderedWrites& writes, Log& log, int count, int failPrepareAt = -1, int failFinishAt = -1) {
    for (int i = 0; i < count; ++i) {
        writes.submit(
            [&log, i, count, failPrepareAt] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - i)));
                if (i == failPrepareAt) throw std::runtime_error("prepare " + std::to_string(i));
                std::lock_guard<std::mutex> lock(log.mutex);
                log.prepared.push_back(i);
            },
            [&log, i, failFinishAt] {
                if (i == failFinishAt) throw std::runtime_error("finish " + std::to_string(i));
                log.finished.push_back(i);
            });
        writes.finishReady();
    }
}

TEST(OrderedWrites, FinishesInSubmissionOrderWhateverOrderThePreparesEnd) {
    for (const int threads : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        inprocess::WorkerThreads workers(threads);
        Log log;
        {
            OrderedWrites writes(workers, 3);
            submitItems(writes, log, 8);
            EXPECT_LE(writes.waiting(), 3u);
            writes.finishAll();
            EXPECT_EQ(writes.waiting(), 0u);
        }
        EXPECT_EQ(log.finished, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(log.prepared.size(), 8u);
    }
}

TEST(OrderedWrites, AFailureIsReportedOnceAndNothingAfterItIsFinished) {
    struct Case {
        int failPrepareAt;
        int failFinishAt;
        const char* message;
    };
    for (const Case c : {Case{3, -1, "prepare 3"}, Case{-1, 3, "finish 3"}}) {
        SCOPED_TRACE(c.message);
        inprocess::WorkerThreads workers(4);
        Log log;
        OrderedWrites writes(workers, 8);  // every item in flight at once: later ones are prepared
        try {
            submitItems(writes, log, 7, c.failPrepareAt, c.failFinishAt);
            writes.finishAll();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(log.finished, (std::vector<int>{0, 1, 2}));
        writes.finishAll();  // nothing more, and no second report
        writes.finishReady();
        EXPECT_EQ(log.finished, (std::vector<int>{0, 1, 2}));
    }
}

TEST(OrderedWrites, GivingUpWaitsForWorkInFlight) {
    inprocess::WorkerThreads workers(3);
    std::atomic<int> prepared{0};
    std::atomic<int> finished{0};
    {
        OrderedWrites writes(workers, 4);
        for (int i = 0; i < 4; ++i) {
            writes.submit(
                [&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    prepared.fetch_add(1);
                },
                [&] { finished.fetch_add(1); });
        }
    }
    EXPECT_EQ(prepared.load(), 4);  // none was still running when the queue went
    EXPECT_EQ(finished.load(), 0);
}

}  // namespace
}  // namespace curlweave::runner
