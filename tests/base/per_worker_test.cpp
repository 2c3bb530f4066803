#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/per_worker.h"
#include "support/allocation_counter.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

// Jobs file their numbers in their thread's slot: every job shows up exactly once across the
// slots, and only in slots below the thread count.
TEST(PerWorker, EachRunningJobWritesTheSlotOfItsThread) {
    for (const int count : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << count << " threads");
        test::TestThreads threads(count, 3);
        ParallelRunner runner;
        runner.lend(threads.lent());
        PerWorker<std::vector<int>> filed;
        filed.prepare(runner);
        ASSERT_EQ(filed.size(), count);
        runner.forEach(300, [&](int job, int thread) { filed[thread].push_back(job); });
        std::vector<int> all;
        filed.forEachSlot([&](const std::vector<int>& slot) { all.insert(all.end(), slot.begin(), slot.end()); });
        std::sort(all.begin(), all.end());
        std::vector<int> expected(300);
        for (int i = 0; i < 300; ++i) expected[static_cast<size_t>(i)] = i;
        EXPECT_EQ(all, expected);
    }
}

TEST(PerWorker, WithoutLentThreadsThereIsOneSlot) {
    ParallelRunner runner;
    PerWorker<int> counts;
    counts.prepare(runner);
    EXPECT_EQ(counts.size(), 1);
    runner.forEach(7, [&](int, int thread) { counts[thread] += 1; });
    EXPECT_EQ(counts[0], 7);
    counts.prepare(0);
    EXPECT_EQ(counts.size(), 1);
    counts.prepare(-3);
    EXPECT_EQ(counts.size(), 1);
}

// A host lending fewer threads for a frame, then more again, costs no allocation and keeps
// what each slot grew.
TEST(PerWorker, SlotsKeepTheirMemoryWhenTheThreadCountChanges) {
    PerWorker<std::vector<float>> rows;
    rows.prepare(4);
    for (int t = 0; t < 4; ++t) rows[t].resize(1000);
    const float* third = rows[3].data();
    {
        test::AllocationCounter allocations;
        rows.prepare(2);
        EXPECT_EQ(rows.size(), 2);
        rows.prepare(4);
        EXPECT_EQ(allocations.count(), 0u);
    }
    EXPECT_EQ(rows[3].data(), third);
    EXPECT_EQ(rows[3].size(), 1000u);
}

// Neighbouring slots never share a cache line.
TEST(PerWorker, SlotsLieOnCacheLinesOfTheirOwn) {
    PerWorker<int32_t> counters;
    counters.prepare(3);
    for (int t = 0; t < 3; ++t) EXPECT_EQ(reinterpret_cast<uintptr_t>(&counters[t]) % 64, 0u) << t;
    EXPECT_GE(reinterpret_cast<uintptr_t>(&counters[1]) - reinterpret_cast<uintptr_t>(&counters[0]), 64u);
}

}  // namespace
}  // namespace curlweave
