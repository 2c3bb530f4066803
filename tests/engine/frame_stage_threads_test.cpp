// The frame's spread stages outside the sub-steps (advection of the nodes and the trail, the
// snapshot copies) on lent threads: every output byte the same as inline, for any number of
// threads, on frames of awkward sizes, tangles larger than a job and on empty input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/chunked_copy.h"
#include "engine/curlweave_engine.h"
#include "scenario/grown_pattern.h"
#include "support/sim_builders.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

struct AdvectionCase {
    const char* name;
    int width, height;
    int loops;       // random loops (0: no nodes at all)
    bool flow;       // a flow field that varies over the frame (else the frame holds still)
};

// An engine with a disc domain, loops scattered over it (some far outside, so that the anchors
// pull them back), a varying flow and a random trail.
void prepare(CurlweaveEngine& engine, const AdvectionCase& c) {
    scenario::setDiscDomain(engine, c.width, c.height);
    std::mt19937 rng(static_cast<uint32_t>(c.width * 7 + c.height));
    test::appendRandomLoops(engine.nodes, rng, c.width, std::max(c.height, 8), c.loops, 12, 90, 1.5f);
    for (size_t i = 0; i < engine.nodes.size(); i += 29) engine.nodes[i].flags = 0;
    const size_t pixels = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    engine.flowField.resize(pixels * 2);
    for (size_t p = 0; p < pixels; ++p) {
        const float x = static_cast<float>(p % static_cast<size_t>(c.width));
        const float y = static_cast<float>(p / static_cast<size_t>(c.width));
        engine.flowField[p * 2] = 2.5f * std::sin(0.07f * y) + 0.3f;
        engine.flowField[p * 2 + 1] = -1.5f * std::cos(0.05f * x);
    }
    engine.trailWidth = c.width;
    engine.trailHeight = c.height;
    engine.trail.resize(pixels * 4);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& v : engine.trail) v = u(rng);
}

class AdvectionThreadsTest : public ::testing::TestWithParam<AdvectionCase> {};

TEST_P(AdvectionThreadsTest, NodesAndTrailMatchInlineOnEveryThreadCount) {
    const AdvectionCase& c = GetParam();
    EngineParams params;
    params.renderStyle = RenderStyle::Trail;
    CurlweaveEngine reference;
    prepare(reference, c);
    reference.advectNodesAndTrail(params, c.width, c.height, c.flow);
    for (const int count : {2, 7, 15}) {
        CurlweaveEngine engine;
        prepare(engine, c);
        test::TestThreads threads(count, static_cast<uint32_t>(count));
        engine.lendThreads(threads.lent());
        engine.advectNodesAndTrail(params, c.width, c.height, c.flow);
        engine.reclaimThreads();
        EXPECT_TRUE(sameBytes(reference.nodes, engine.nodes)) << count << " threads";
        EXPECT_TRUE(sameBytes(reference.trail, engine.trail)) << count << " threads";
        if (c.height > 8) {
            EXPECT_GT(threads.dispatches(), 0);  // the trail at least did spread
        }
        if (c.loops > 50) {
            EXPECT_GT(engine.nodes.size(), 2u * 2048u);  // several jobs of nodes
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvectionThreadsTest,
                         ::testing::Values(AdvectionCase{"tangleWithFlow", 203, 117, 90, true},
                                           AdvectionCase{"tangleStill", 203, 117, 90, false},
                                           AdvectionCase{"onePixelHigh", 157, 1, 3, true},
                                           AdvectionCase{"noNodes", 97, 43, 0, true}),
                         [](const ::testing::TestParamInfo<AdvectionCase>& info) {
                             return std::string(info.param.name);
                         });

// The copy out of the cache on lent threads gives the snapshot a copy made inline gives, and
// goes into the arrays of the snapshot it is given.
TEST(SnapshotThreads, CopyOutOfTheCacheMatchesInline) {
    CachedFrameSnapshot stored;
    stored.frame = 12;
    stored.hash = 99;
    std::mt19937 rng(5);
    test::appendRandomLoops(stored.nodes, rng, 640, 360, 600, 30, 90, 1.5f);  // several chunks
    ASSERT_GT(stored.nodes.size() * sizeof(NodeRecord), 3 * kCopyChunkBytes);
    stored.trailWidth = 321;
    stored.trailHeight = 203;
    stored.trail.resize(static_cast<size_t>(321) * 203 * 4);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& v : stored.trail) v = u(rng);
    TimelineCacheManager cache;
    cache.storeSnapshot(12, stored, false);

    CachedFrameSnapshot inlineCopy;
    ASSERT_TRUE(cache.findClosestPriorSnapshot(20, 99, inlineCopy));
    for (const int count : {2, 7, 15}) {
        test::TestThreads threads(count);
        ParallelRunner runner;
        runner.lend(threads.lent());
        CachedFrameSnapshot out;
        out.nodes.reserve(stored.nodes.size());
        const NodeRecord* storage = out.nodes.data();
        ASSERT_TRUE(cache.findClosestPriorSnapshot(20, 99, out, runner));
        EXPECT_EQ(out.frame, 12);
        EXPECT_EQ(out.hash, 99u);
        EXPECT_EQ(out.trailWidth, 321);
        EXPECT_EQ(out.trailHeight, 203);
        EXPECT_TRUE(sameBytes(out.nodes, inlineCopy.nodes));
        EXPECT_TRUE(sameBytes(out.trail, inlineCopy.trail));
        EXPECT_EQ(out.nodes.data(), storage);  // into the room it had
        EXPECT_GT(threads.dispatches(), 0);
    }
    EXPECT_TRUE(sameBytes(inlineCopy.nodes, stored.nodes));
    EXPECT_TRUE(sameBytes(inlineCopy.trail, stored.trail));
}

// Scrubbing back and forth over cached frames: the exact hits give the frames as first
// rendered, with the restore taking the cache copy's arrays by swapping them.
TEST(SnapshotThreads, RepeatedExactHitsGiveTheStoredState) {
    CurlweaveEngine engine;
    EngineParams params;
    params.renderStyle = RenderStyle::Trail;
    constexpr int w = 96, h = 64;
    std::vector<float> source(static_cast<size_t>(w) * h * 4, 1.0f);
    LayerBufferView view{reinterpret_cast<const uint8_t*>(source.data()), w, h, w * 16, 0, 0, kPixelFormatFloat};
    std::vector<float> out(static_cast<size_t>(w) * h * 4);
    OutputBufferView output{reinterpret_cast<uint8_t*>(out.data()), w, h, w * 16, kPixelFormatFloat};
    std::vector<std::vector<NodeRecord>> first(4);
    std::vector<std::vector<float>> firstTrail(4);
    for (int f = 0; f < 4; ++f) {
        params.frameIndex = f;
        ASSERT_TRUE(engine.evaluateFrame(params, view, nullptr, nullptr, output, nullptr, nullptr));
        first[static_cast<size_t>(f)] = engine.nodes;
        firstTrail[static_cast<size_t>(f)] = engine.trail;
    }
    ASSERT_FALSE(first[3].empty());
    ASSERT_FALSE(firstTrail[3].empty());
    for (const int f : {1, 3, 0, 2, 1, 3}) {
        params.frameIndex = f;
        EngineDiagnostics diagnostics;
        ASSERT_TRUE(engine.evaluateFrame(params, view, nullptr, nullptr, output, &diagnostics, nullptr));
        EXPECT_TRUE(diagnostics.cacheHit) << f;
        EXPECT_TRUE(sameBytes(engine.nodes, first[static_cast<size_t>(f)])) << f;
        EXPECT_TRUE(sameBytes(engine.trail, firstTrail[static_cast<size_t>(f)])) << f;
    }
}

}  // namespace
}  // namespace curlweave
