// The plug-in borrows the host's render threads for each frame through the iterate suite, and
// runs everything on the calling thread where the host has none, with the same pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/lent_threads.h"
#include "host/param_conversion.h"
#include "host_test_support.h"
#include "platform/effect_iterate_suite.h"

namespace curlweave::test {
namespace {

// A host of its own thread count, with one instance on it.
struct ThreadedHost {
    // Setup runs in the order a host uses: global setup, then the instance's parameters, then its
    // sequence. The collider layer is set last, once the parameters exist.
    explicit ThreadedHost(int threads) : host(&EffectMain, threads) {
        EXPECT_EQ(host.globalSetup().err, PF_Err_NONE);
        instance = std::make_unique<inprocess::HostedInstance>(host, 64, 48);
        EXPECT_EQ(instance->paramsSetup().err, PF_Err_NONE);
        EXPECT_EQ(instance->sequenceSetup().err, PF_Err_NONE);
        instance->setLayer(kParamColliderLayer, discLayer(64, 48, PF_PixelFormat_ARGB32, 15.0f));
    }
    // Declared before the instance, which is built on it. Members are destroyed in reverse order,
    // so the instance goes first while its host is still alive.
    inprocess::EffectHost host;
    std::unique_ptr<inprocess::HostedInstance> instance;
};

// Comparing the whole vector with ones catches a skipped job, a repeated one and a wrong number of
// jobs in one check.
void expectEveryJobRanOnceOnItsOwnIndex(const SpreadJobs& spread, int threadCount) {
    EXPECT_EQ(spread.threadCount, threadCount);
    EXPECT_EQ(spread.runs, std::vector<int>(kSpreadJobs, 1));
    EXPECT_EQ(spread.badIndex, 0);
    EXPECT_EQ(spread.sharedIndex, 0);
}

using LentThreadsTest = HostTest;

TEST_F(LentThreadsTest, EachFrameBorrowsTheHostsThreadsAndGivesTheSuiteBack) {
    for (const int count : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        ThreadedHost threaded(count);
        FrameRecorder recorder(FrameRecorder::Mode::SpreadThenPassThrough);
        // Several frames on one instance show that threads are borrowed anew for each frame and
        // not only for the first.
        for (int32_t time = 0; time < 3; ++time) {
            const inprocess::FrameResult frame = threaded.instance->renderFrame(time);
            ASSERT_EQ(frame.renderErr, PF_Err_NONE);
            const RecordedFrame seen = recorder.last();
            EXPECT_NE(seen.threads.dispatch, nullptr);
            EXPECT_EQ(seen.threads.threadCount, count);
            expectEveryJobRanOnceOnItsOwnIndex(seen.spread, count);
        }
        // Checked after the last frame while the instance still exists, so the suite must have
        // been given back by the frames and not by teardown.
        EXPECT_EQ(threaded.host.outstandingSuites(), 0);
    }
}

TEST_F(LentThreadsTest, WithoutTheSuiteEverythingRunsInlineAndDrawsTheSamePixels) {
    ThreadedHost lending(4);
    ThreadedHost without(4);
    without.host.setSuiteMissing(PF_ITERATE_SUITE_NAME, true);
    FrameRecorder recorder(FrameRecorder::Mode::SpreadThenPassThrough);
    for (int32_t time = 0; time < 4; ++time) {
        const inprocess::FrameResult lent = lending.instance->renderFrame(time);
        // Copied before the next render: one recorder sees the frames of both instances, and
        // last() then moves on to the other one.
        const RecordedFrame lentSeen = recorder.last();
        const inprocess::FrameResult inline_ = without.instance->renderFrame(time);
        const RecordedFrame inlineSeen = recorder.last();
        ASSERT_EQ(inline_.renderErr, PF_Err_NONE);
        EXPECT_EQ(inline_.message, "");  // a missing iterate suite is no error
        EXPECT_EQ(inlineSeen.threads.dispatch, nullptr);
        // Inline work still goes through the same jobs, with a thread count of 1.
        expectEveryJobRanOnceOnItsOwnIndex(inlineSeen.spread, 1);
        EXPECT_EQ(lentSeen.threads.threadCount, 4);
        // Compared byte for byte, so four threads and one must give identical results, not merely
        // close ones.
        EXPECT_EQ(lent.output.pixels, inline_.output.pixels) << "frame " << time;
    }
    EXPECT_EQ(without.host.outstandingSuites(), 0);
}

// A host that cancels leaves jobs out; the engine runs them itself, so the frame is whole.
TEST_F(LentThreadsTest, JobsACancellingHostLeftOutRunOnTheCallingThread) {
    ThreadedHost threaded(4);
    // Raised before the frame starts, so the suite is lent as usual but its calls end in a cancel.
    threaded.host.abortIterations = true;
    FrameRecorder recorder(FrameRecorder::Mode::SpreadThenPassThrough);
    const inprocess::FrameResult frame = threaded.instance->renderFrame(0);
    EXPECT_EQ(frame.renderErr, PF_Err_NONE);
    // The spread still reports 4 threads, since cancelling changes which thread runs a job and not
    // how many were lent.
    expectEveryJobRanOnceOnItsOwnIndex(recorder.last().spread, 4);
}

// A host whose suite misbehaves, called the way the plug-in calls it.
struct FakeIterateHost {
    int32_t reportedThreads = 2;
    int32_t indexStride = 1;  // the thread index passed is iteration * stride % 7
    bool withIterate = true;
    int acquired = 0;
    int released = 0;
    SPBasicSuite basic{};
    PF_IterateSuite1 suite{};

    // Both suites point back to this object, which is how the captureless callbacks find it.
    // Copying or moving the fake would leave those pointers at the old object.
    FakeIterateHost() {
        basic.host_context = this;
        basic.AcquireSuite = [](const SPBasicSuite* self, const char*, int32_t, const void** out) -> int32_t {
            auto& h = *static_cast<FakeIterateHost*>(self->host_context);
            ++h.acquired;
            // Chosen at acquire time, so a test can change withIterate after construction. When it
            // is false the acquire still succeeds, but the function pointer is null.
            h.suite.iterate_generic = h.withIterate ? &FakeIterateHost::iterate : nullptr;
            *out = &h.suite;
            return 0;
        };
        basic.ReleaseSuite = [](const SPBasicSuite* self, const char*, int32_t) -> int32_t {
            ++static_cast<FakeIterateHost*>(self->host_context)->released;
            return 0;
        };
        suite.host_context = this;
        suite.num_threads = [](const PF_IterateSuite1* s) {
            return static_cast<FakeIterateHost*>(s->host_context)->reportedThreads;
        };
    }
    // Runs the iterations one after another on the caller's thread. With stride 1, iteration 5
    // gets index 5 and iteration 8 gets 8 % 7 = 1. The first error is kept and the rest still run.
    static PF_Err iterate(const PF_IterateSuite1* s, int32_t iterations, void* refcon, PF_IterateFunc fn) {
        const auto& h = *static_cast<FakeIterateHost*>(s->host_context);
        PF_Err result = PF_Err_NONE;
        for (int32_t i = 0; i < iterations; ++i) {
            const PF_Err err = fn(refcon, i * h.indexStride % 7, i, iterations);
            if (result == PF_Err_NONE) result = err;
        }
        return result;
    }
    // The result points into this object, which therefore has to outlive its use.
    PF_InData inData() {
        PF_InData in{};
        in.pica_basicP = &basic;
        return in;
    }
};

TEST(LentThreads, JobsGivenAThreadIndexBeyondTheCountRunOnTheCallingThread) {
    FakeIterateHost fake;
    fake.reportedThreads = 3;
    fake.indexStride = 1;  // indices 0..6: 3..6 lie beyond the count
    const PF_InData in = fake.inData();
    {
        // Scoped so that the suite is released before the acquire and release counts are compared.
        LentThreads lent(&in);
        ParallelRunner runner;
        runner.lend(lent.threads());
        EXPECT_EQ(runner.threadCount(), 3);
        std::vector<int> runs(50, 0);
        int highestIndex = -1;
        // Plain ints are enough here, as the fake starts no threads and the leftover jobs run on
        // the caller too.
        runner.forEach(50, [&](int job, int thread) {
            runs[static_cast<size_t>(job)] += 1;
            highestIndex = std::max(highestIndex, thread);
        });
        EXPECT_EQ(runs, std::vector<int>(50, 1));
        // Jobs offered an index from 3 to 6 must still run, but under an index below 3, since
        // per-thread storage is sized by the thread count.
        EXPECT_LT(highestIndex, 3);
    }
    EXPECT_EQ(fake.acquired, 1);
    EXPECT_EQ(fake.released, 1);
}

TEST(LentThreads, AnUnusableSuiteMeansInlineAndAnAbsurdCountIsCapped) {
    FakeIterateHost incomplete;
    incomplete.withIterate = false;
    const PF_InData in = incomplete.inData();
    {
        LentThreads lent(&in);
        EXPECT_EQ(lent.threads().dispatch, nullptr);
    }
    // A suite that was acquired and found unusable still has to be released.
    EXPECT_EQ(incomplete.released, incomplete.acquired);

    // 0 and -5 become 1, and 100000 becomes kMaxThreads.
    for (const int32_t reported : {0, -5, 100000}) {
        FakeIterateHost odd;
        odd.reportedThreads = reported;
        const PF_InData oddIn = odd.inData();
        LentThreads lent(&oddIn);
        EXPECT_EQ(lent.threads().threadCount, std::clamp(reported, 1, LentThreads::kMaxThreads)) << reported;
    }
    // Zeroed input data has a null basic suite pointer, so there is nothing to acquire from.
    const PF_InData noBasic{};
    LentThreads none(&noBasic);
    EXPECT_EQ(none.threads().dispatch, nullptr);
}

}  // namespace
}  // namespace curlweave::test
