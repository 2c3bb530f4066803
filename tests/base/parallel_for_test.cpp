/*
 * Tests how a total is cut into jobs and how ParallelRunner gets each job run exactly once.
 * FakeHost plays the lending side: lent() wraps its dispatch function and its own address, the
 * runner calls back through them from forEach, and each worker passes job and thread indices on to
 * the test's lambda. The tests record runs in one element per job, so workers never write to the
 * same element and no lock is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave {
namespace {

// A host that runs the jobs on real threads, each thread taking every k-th job; `skip` makes it
// stop early by leaving out the jobs it names.
struct FakeHost {
    int threads = 3;
    std::vector<int> skipped;
    int dispatches = 0;

    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
        auto& host = *static_cast<FakeHost*>(self);
        ++host.dispatches;
        std::vector<std::thread> workers;
        for (int t = 0; t < host.threads; ++t) {
            // t is captured by value because the loop changes it while earlier workers run. The
            // references stay valid, as all workers are joined before dispatch returns.
            workers.emplace_back([&, t] {
                // With 3 threads and 10 jobs, thread 1 takes jobs 1, 4 and 7.
                for (int i = t; i < jobCount; i += host.threads) {
                    if (std::find(host.skipped.begin(), host.skipped.end(), i) == host.skipped.end()) job(context, t, i);
                }
            });
        }
        for (std::thread& w : workers) w.join();
        // False tells the runner that some jobs were left out.
        return host.skipped.empty();
    }
    // Holds a pointer to this host, which therefore has to outlive its use by the runner.
    HostThreads lent() { return HostThreads{&FakeHost::dispatch, this, threads}; }
};

TEST(JobSplit, CountAndBoundsDependOnTheTotalOnly) {
    EXPECT_EQ(jobCountFor(0, 64), 0);
    // The count rounds up: 129 items at 64 a job make 3 jobs, the last holding only item 128.
    EXPECT_EQ(jobCountFor(1, 64), 1);
    EXPECT_EQ(jobCountFor(128, 64), 2);
    EXPECT_EQ(jobCountFor(129, 64), 3);
    EXPECT_EQ(jobCountFor(10, 0), 10);  // a zero grain counts as 1
    const JobRange last = jobRange(129, 64, 2);
    EXPECT_EQ(last.begin, 128u);
    EXPECT_EQ(last.end, 129u);
    const JobRange past = jobRange(129, 64, 5);
    EXPECT_EQ(past.begin, past.end);
}

TEST(ParallelRunner, WithoutLentThreadsRunsEveryJobInOrderOnThreadZero) {
    ParallelRunner runner;
    std::vector<int> order;
    runner.forEach(5, [&](int job, int thread) {
        EXPECT_EQ(thread, 0);
        order.push_back(job);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(runner.threadCount(), 1);
}

TEST(ParallelRunner, LentThreadsRunEachJobOnceWithThreadIndicesInRange) {
    FakeHost host;
    ParallelRunner runner;
    runner.lend(host.lent());
    EXPECT_EQ(runner.threadCount(), 3);
    std::vector<int> runs(100, 0);
    // Starts at -1 so that a job that never ran fails the range check below.
    std::vector<int> threadOf(100, -1);
    runner.forEach(100, [&](int job, int thread) {
        runs[static_cast<size_t>(job)] += 1;
        threadOf[static_cast<size_t>(job)] = thread;
    });
    EXPECT_EQ(host.dispatches, 1);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(runs[static_cast<size_t>(i)], 1) << "job " << i;
        EXPECT_GE(threadOf[static_cast<size_t>(i)], 0);
        EXPECT_LT(threadOf[static_cast<size_t>(i)], 3);
    }
    runner.reclaim();
    EXPECT_EQ(runner.threadCount(), 1);
}

TEST(ParallelRunner, JobsAHostSkippedRunOnTheCallingThread) {
    FakeHost host;
    // One job from each of the three workers' shares: 0, 7 and 8 leave remainders 0, 1 and 2.
    host.skipped = {0, 7, 8};
    ParallelRunner runner;
    runner.lend(host.lent());
    std::vector<int> runs(10, 0);
    runner.forEach(10, [&](int job, int) { runs[static_cast<size_t>(job)] += 1; });
    EXPECT_EQ(runs, std::vector<int>(10, 1));
}

TEST(ParallelRunner, AnExceptionInAJobReachesTheCallerAfterEveryJobReturned) {
    FakeHost host;
    ParallelRunner runner;
    runner.lend(host.lent());
    std::vector<int> runs(20, 0);
    EXPECT_THROW(runner.forEach(20,
                                [&](int job, int) {
                                    // Counted before the throw, so a second run of job 4 would
                                    // show as 2. Thread 1 still has jobs 7 to 19 of its share to
                                    // run after the failure.
                                    runs[static_cast<size_t>(job)] += 1;
                                    if (job == 4) throw std::runtime_error("job 4");
                                }),
                 std::runtime_error);
    EXPECT_EQ(runs, std::vector<int>(20, 1));  // the failed job is not run a second time
}

}  // namespace
}  // namespace curlweave
