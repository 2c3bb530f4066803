// The in-process host's iterate suite: iterations spread over its worker threads, thread
// indices no two running iterations share, errors and cancels reported, several callers at
// once (the frames of two instances) and calls from inside an iteration.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "inprocess_host/effect_host.h"
#include "platform/effect_iterate_suite.h"

namespace curlweave::inprocess {
namespace {

// Size of CallRecord's busy table. The thread counts used with a CallRecord must stay at or below
// it, or valid indices would be counted as bad arguments.
constexpr int kMaxThreads = 64;

// The suite as an effect gets it, released when the test ends.
class AcquiredIterateSuite {
public:
    // The host must outlive this object, since the destructor still calls through its basic suite.
    // A failed acquire is reported with EXPECT because a fatal assertion cannot return from a
    // constructor; a test can then check the pointer for null.
    explicit AcquiredIterateSuite(EffectHost& host) : basic_(host.basicSuite()) {
        const void* suite = nullptr;
        EXPECT_EQ(basic_->AcquireSuite(basic_, PF_ITERATE_SUITE_NAME, PF_ITERATE_SUITE_VERSION, &suite), 0);
        suite_ = static_cast<const PF_IterateSuite1*>(suite);
    }
    // Name and version repeat those of the acquire, so that the release is matched to the same
    // suite.
    ~AcquiredIterateSuite() { basic_->ReleaseSuite(basic_, PF_ITERATE_SUITE_NAME, PF_ITERATE_SUITE_VERSION); }
    const PF_IterateSuite1& operator*() const { return *suite_; }
    const PF_IterateSuite1* operator->() const { return suite_; }

    // The suite's functions are plain C callbacks, so the suite pointer itself goes in as the
    // first argument, as it does for num_threads.
    PF_Err iterate(int32_t iterations, void* refcon, PF_IterateFunc fn) const {
        return suite_->iterate_generic(suite_, iterations, refcon, fn);
    }

private:
    const SPBasicSuite* basic_;
    const PF_IterateSuite1* suite_ = nullptr;
};

// What one iterate call saw: each iteration's runs and thread, and whether a thread index was
// in use by another iteration of the same call when it started.
struct CallRecord {
    // Both vectors get their final size here because atomics can be neither copied nor moved when
    // a vector grows. A threadOf entry of 0 may also mean that the iteration did not run, so it
    // only says something next to ranOnce.
    explicit CallRecord(int32_t iterations)
        : runs(static_cast<size_t>(iterations)), threadOf(static_cast<size_t>(iterations)) {}
    int32_t expectedCount = 0;
    std::vector<std::atomic<int>> runs;
    std::vector<std::atomic<int>> threadOf;
    // One flag per thread index, 1 while an iteration holding that index is running.
    std::array<std::atomic<int>, kMaxThreads> busy{};
    std::atomic<int> sharedIndex{0};
    std::atomic<int> badArguments{0};
    std::atomic<int> failAt{-1};                // this iteration returns PF_Err_OUT_OF_MEMORY
    std::atomic<EffectHost*> abortAt{nullptr};  // iteration 10 raises this host's abort flag

    // Runs on several threads at once, so everything it changes in the record is atomic. The
    // refcon must point to a CallRecord whose size equals the iteration count of the call.
    static PF_Err run(void* refcon, int32_t thread, int32_t iteration, int32_t iterations) {
        auto& r = *static_cast<CallRecord*>(refcon);
        // Checked before the values are used as array indices. A bad call is only counted and
        // returns no error, so it shows in badArguments and not in the result of iterate.
        if (thread < 0 || thread >= kMaxThreads || iteration < 0 || iteration >= static_cast<int32_t>(r.runs.size()) ||
            iterations != static_cast<int32_t>(r.runs.size())) {
            r.badArguments.fetch_add(1);
            return PF_Err_NONE;
        }
        // The exchange marks the index and reads its old state in one step. If two running
        // iterations both hold index 2, the first gets 0 back and the second gets 1, which adds
        // one to sharedIndex.
        if (r.busy[static_cast<size_t>(thread)].exchange(1) != 0) r.sharedIndex.fetch_add(1);
        // Long enough that iterations on different threads overlap.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        // Spinning keeps the busy flag set for the whole time without giving up the thread.
        while (std::chrono::steady_clock::now() < until) {
        }
        r.runs[static_cast<size_t>(iteration)].fetch_add(1);
        r.threadOf[static_cast<size_t>(iteration)].store(thread);
        // Cleared last, so that the index counts as in use until the iteration's results are
        // stored.
        r.busy[static_cast<size_t>(thread)].store(0);
        // Raised after the run has been counted, so a cancelled call has at least this iteration
        // in its record.
        if (iteration == 10 && r.abortAt.load() != nullptr) r.abortAt.load()->abortIterations.store(true);
        return iteration == r.failAt.load() ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
    }
    // Counts iterations that ran exactly once. Skipped and repeated ones are both left out, so a
    // result equal to the iteration count proves that none was lost or doubled.
    int ranOnce() const {
        int n = 0;
        for (const auto& c : runs) n += c.load() == 1 ? 1 : 0;
        return n;
    }
    // Separates repeats from skips, which a cancelled call needs: there some iterations may be
    // missing, but none may run again.
    int ranTwice() const {
        int n = 0;
        for (const auto& c : runs) n += c.load() > 1 ? 1 : 0;
        return n;
    }
};

// Fails (and ends the process: a deadlocked thread cannot be joined) when work takes too long.
template <typename F>
void withinDeadline(F&& work, std::chrono::seconds limit = std::chrono::seconds(120)) {
    // The async policy forces a thread of its own. A deferred task would not start until get, and
    // wait_for would return at once without ready.
    auto done = std::async(std::launch::async, std::forward<F>(work));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "iterate suite: no progress within %lld s (deadlock?)\n",
                     static_cast<long long>(limit.count()));
        // Returning or throwing here would not help: the destructor of a future from std::async
        // waits for its task, so a deadlocked one would hang the test run.
        std::abort();
    }
    // Passes on an exception thrown by the work.
    done.get();
}

TEST(IterateSuite, RunsEveryIterationOnceOnThreadIndicesBelowTheCountThatNoTwoRunningIterationsShare) {
    // One thread covers the case without helpers, and 7 an odd count that does not divide the 2000
    // iterations evenly.
    for (const int count : {1, 2, 4, 7}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        EffectHost host(&EffectMain, count);
        AcquiredIterateSuite suite(host);
        ASSERT_NE(suite.operator->(), nullptr);
        EXPECT_EQ(suite->num_threads(&*suite), count);
        CallRecord record(2000);
        EXPECT_EQ(suite.iterate(2000, &record, &CallRecord::run), PF_Err_NONE);
        EXPECT_EQ(record.badArguments.load(), 0);
        EXPECT_EQ(record.ranOnce(), 2000);
        EXPECT_EQ(record.sharedIndex.load(), 0);
        // Indices start at 0, so with 4 threads the highest allowed is 3.
        for (const auto& t : record.threadOf) ASSERT_LT(t.load(), count);
    }
}

TEST(IterateSuite, WithoutACountTheHostLendsEveryCore) {
    EffectHost host(&EffectMain);
    AcquiredIterateSuite suite(host);
    EXPECT_EQ(suite->num_threads(&*suite), WorkerThreads::available());
    EXPECT_EQ(host.threads().count(), WorkerThreads::available());
}

TEST(IterateSuite, AFailedIterationIsReportedAndTheOthersStillRun) {
    for (const int count : {1, 4}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        EffectHost host(&EffectMain, count);
        AcquiredIterateSuite suite(host);
        CallRecord record(300);
        // Iteration 37 is counted before it returns its error, so all 300 are still expected in
        // ranOnce.
        record.failAt = 37;
        EXPECT_EQ(suite.iterate(300, &record, &CallRecord::run), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(record.ranOnce(), 300);
    }
}

TEST(IterateSuite, AnIterationThatThrowsIsAnErrorNotACrash) {
    EffectHost host(&EffectMain, 3);
    AcquiredIterateSuite suite(host);
    std::atomic<int> calls{0};
    // A lambda without captures converts to the C function pointer; the counter therefore travels
    // through refcon.
    const PF_IterateFunc throwing = [](void* refcon, int32_t, int32_t iteration, int32_t) -> PF_Err {
        static_cast<std::atomic<int>*>(refcon)->fetch_add(1);
        // Thrown after the count, so the 64 calls expected below include this one. An exception
        // leaving a worker thread would end the process, so the suite has to turn it into an error
        // code.
        if (iteration == 5) throw std::runtime_error("iteration 5");
        return PF_Err_NONE;
    };
    EXPECT_EQ(suite.iterate(64, &calls, throwing), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(calls.load(), 64);
}

TEST(IterateSuite, TheHostsAbortStopsTheCallEarlyWithACancel) {
    for (const int count : {1, 4}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        EffectHost host(&EffectMain, count);
        AcquiredIterateSuite suite(host);
        CallRecord record(5000);
        record.abortAt = &host;
        EXPECT_EQ(suite.iterate(5000, &record, &CallRecord::run), PF_Interrupt_CANCEL);
        EXPECT_GE(record.ranOnce(), 1);
        // Iteration 10 raises the flag early in 5000, which leaves plenty of iterations not yet
        // started even when several threads are running.
        EXPECT_LT(record.ranOnce(), 5000);
        EXPECT_EQ(record.ranTwice(), 0);
        // Once the flag is down again, calls run whole.
        host.abortIterations = false;
        // A fresh record starts from zero runs and has no abortAt, so its own iteration 10 does
        // not raise the flag again.
        CallRecord again(200);
        EXPECT_EQ(suite.iterate(200, &again, &CallRecord::run), PF_Err_NONE);
        EXPECT_EQ(again.ranOnce(), 200);
    }
}

TEST(IterateSuite, ArgumentsItCannotUseAreRefusedAndNoIterationsIsNoCall) {
    EffectHost host(&EffectMain, 2);
    AcquiredIterateSuite suite(host);
    CallRecord record(1);
    EXPECT_EQ(suite.iterate(4, &record, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(suite.iterate(-1, &record, &CallRecord::run), PF_Err_BAD_CALLBACK_PARAM);
    // Zero iterations is a valid request that succeeds with nothing to do, unlike the negative
    // count above.
    EXPECT_EQ(suite.iterate(0, &record, &CallRecord::run), PF_Err_NONE);
    EXPECT_EQ(record.runs[0].load(), 0);
}

// Two render threads (two instances' frames) calling at once: both finish, each call keeps its
// thread indices apart, even when the host has a single thread to lend.
TEST(IterateSuite, CallersOnTwoThreadsAtOnceBothComplete) {
    for (const int count : {1, 3}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        EffectHost host(&EffectMain, count);
        AcquiredIterateSuite suite(host);
        std::atomic<int> failures{0};
        withinDeadline([&] {
            std::vector<std::thread> callers;
            for (int c = 0; c < 2; ++c) {
                callers.emplace_back([&] {
                    for (int call = 0; call < 30; ++call) {
                        // Each call has its own record, so indices are compared within one call
                        // only. The two callers may both be using index 0 at the same moment.
                        CallRecord record(150);
                        const PF_Err err = suite.iterate(150, &record, &CallRecord::run);
                        if (err != PF_Err_NONE || record.ranOnce() != 150 || record.sharedIndex.load() != 0)
                            failures.fetch_add(1);
                    }
                });
            }
            // Joined inside the deadline, so a caller that never returns trips the abort instead
            // of blocking here forever.
            for (std::thread& t : callers) t.join();
        });
        EXPECT_EQ(failures.load(), 0);
    }
}

// An iteration that starts iterations of its own (an effect calling the suite from inside a
// job) finishes too.
TEST(IterateSuite, ACallFromInsideAnIterationCompletes) {
    for (const int count : {1, 4}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        EffectHost host(&EffectMain, count);
        AcquiredIterateSuite suite(host);
        // The lambdas below cannot capture, so this carries the suite and the counters to both
        // levels through refcon.
        struct Outer {
            const AcquiredIterateSuite* suite;
            std::atomic<int> innerRuns{0};
            std::atomic<int> failures{0};
        } outer{&suite};
        const PF_IterateFunc outerFn = [](void* refcon, int32_t, int32_t, int32_t) -> PF_Err {
            auto& o = *static_cast<Outer*>(refcon);
            const PF_IterateFunc innerFn = [](void* inner, int32_t, int32_t, int32_t) -> PF_Err {
                static_cast<Outer*>(inner)->innerRuns.fetch_add(1);
                return PF_Err_NONE;
            };
            // With one thread, that thread is already busy with the outer iteration. An inner call
            // that waited for a free thread would never return.
            if (o.suite->iterate(16, &o, innerFn) != PF_Err_NONE) o.failures.fetch_add(1);
            return PF_Err_NONE;
        };
        withinDeadline([&] { EXPECT_EQ(suite.iterate(8, &outer, outerFn), PF_Err_NONE); });
        // 8 outer iterations start 16 inner ones each, 128 in all.
        EXPECT_EQ(outer.innerRuns.load(), 8 * 16);
        EXPECT_EQ(outer.failures.load(), 0);
    }
}

}  // namespace
}  // namespace curlweave::inprocess
