// Large copies cut into fixed chunks on lent threads: every byte copied, whatever the size and
// the number of threads, and into the destination's own storage when it has room.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/chunked_copy.h"
#include "base/node_record.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

// The i * 131 term alone repeats every 256 bytes, so a chunk copied from the wrong place could
// still match. Adding i / 977 shifts the sequence as it goes on and exposes that.
template <typename T>
std::vector<T> pattern(size_t count) {
    std::vector<T> v(count);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(v.data());
    for (size_t i = 0; i < count * sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + i / 977);
    return v;
}

template <typename T>
void expectCopiesOfEverySize() {
    // Whole elements per chunk; the sizes below sit on and around this boundary, plus one with a
    // partial last chunk.
    const size_t chunk = kCopyChunkBytes / sizeof(T);
    for (const size_t count : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 17}) {
        const std::vector<T> src = pattern<T>(count);
        for (const int threadCount : {1, 2, 7, 15}) {
            test::TestThreads threads(threadCount);
            ParallelRunner runner;
            if (threadCount > 1) runner.lend(threads.lent());
            std::vector<T> dst;
            assignInChunks(dst, src, runner);
            ASSERT_EQ(dst.size(), count);
            // Compares bytes because the pattern can form NaNs, which never equal themselves. Zero
            // elements skip memcmp, as data() may then be null.
            EXPECT_TRUE(count == 0 || std::memcmp(dst.data(), src.data(), count * sizeof(T)) == 0)
                << count << " elements on " << threadCount << " threads";
            // Only a copy longer than one chunk has to reach the lent threads; shorter ones are
            // left open.
            if (threadCount > 1 && count > chunk) {
                EXPECT_GT(threads.dispatches(), 0);
            }
        }
    }
}

TEST(ChunkedCopy, EverySizeOnEveryThreadCount) {
    expectCopiesOfEverySize<float>();
    expectCopiesOfEverySize<NodeRecord>();
}

TEST(ChunkedCopy, AnArrayWithRoomKeepsItsStorage) {
    const std::vector<float> src = pattern<float>(kCopyChunkBytes);  // four chunks
    std::vector<float> dst(src.size() + 100, 7.0f);
    // Kept only to compare addresses: a reallocation would move the data.
    const float* storage = dst.data();
    test::TestThreads threads(7);
    ParallelRunner runner;
    runner.lend(threads.lent());
    assignInChunks(dst, src, runner);
    EXPECT_EQ(dst.data(), storage);
    ASSERT_EQ(dst.size(), src.size());
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), src.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace curlweave
