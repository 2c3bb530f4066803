// The engine object and its lines: construction, spawning a line from points, compaction of
// dead records, reset, and restoring a snapshot.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "support/log_capture.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

using test::Points;

// The metal object exists from construction but reports itself invalid. The null check is an
// ASSERT, so the test ends there instead of dereferencing a null pointer on the next line.
TEST(EngineConstruction, StartsEmptyWithAnInvalidGpuContext) {
    const CurlweaveEngine engine;
    ASSERT_NE(engine.metal, nullptr);
    EXPECT_FALSE(engine.metal->isValid());
    EXPECT_EQ(engine.lastEvaluatedFrame, -999999);
    EXPECT_EQ(engine.lastStructuralHash, 0u);
    EXPECT_EQ(engine.nextLoopId, 1);
    EXPECT_EQ(engine.trailWidth, 0);
    EXPECT_EQ(engine.trailHeight, 0);
    EXPECT_TRUE(engine.nodes.empty());
    EXPECT_TRUE(engine.sdfField.empty());
    EXPECT_TRUE(engine.islands.empty());
}

// The test framework builds a new fixture for each test, so each one begins with an empty engine,
// next identifier 1 and default parameters.
class SpawnTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
};

// The neighbours wrap around modulo 5. Adding 4 instead of subtracting 1 keeps the remainder
// non-negative: for i = 0 the previous node is 4, and for i = 4 the next one is 0. No node of a
// ring is pinned, since a ring has no ends.
TEST_F(SpawnTest, ClosedLineIsARingInPointOrder) {
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 20, 5), true, params, 100, 100);
    ASSERT_EQ(engine.nodes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const NodeRecord& n = engine.nodes[static_cast<size_t>(i)];
        EXPECT_EQ(n.prevNode, (i + 4) % 5);
        EXPECT_EQ(n.nextNode, (i + 1) % 5);
        EXPECT_EQ(n.flags, static_cast<uint32_t>(Active));
        EXPECT_EQ(n.loopID, 1);
        EXPECT_EQ(n.age, 0.0f);
        EXPECT_EQ(n.dx, 0.0f);
        EXPECT_EQ(n.dy, 0.0f);
    }
    // A line takes one identifier, however many points it has.
    EXPECT_EQ(engine.nextLoopId, 2);
}

// Links are indices into the array that all lines share, not positions within a line. Four records
// exist already, so points 0 to 2 of the second line become records 4 to 6 and link to one another
// by those numbers. The ends of an open line have -1 on their outer side and are pinned; the node
// between them is not.
TEST_F(SpawnTest, SecondLineFollowsTheFirstWithTheNextIdentifier) {
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 20, 4), true, params, 100, 100);
    engine.spawnLoopFromPoints({{10, 10}, {20, 10}, {30, 10}}, false, params, 100, 100);
    ASSERT_EQ(engine.nodes.size(), 7u);
    EXPECT_EQ(engine.nodes[4].prevNode, -1);
    EXPECT_EQ(engine.nodes[4].nextNode, 5);
    EXPECT_EQ(engine.nodes[5].prevNode, 4);
    EXPECT_EQ(engine.nodes[5].nextNode, 6);
    EXPECT_EQ(engine.nodes[6].nextNode, -1);
    EXPECT_EQ(engine.nodes[4].flags, static_cast<uint32_t>(Active | Pinned));
    EXPECT_EQ(engine.nodes[5].flags, static_cast<uint32_t>(Active));
    EXPECT_EQ(engine.nodes[6].flags, static_cast<uint32_t>(Active | Pinned));
    for (int i = 4; i < 7; ++i) EXPECT_EQ(engine.nodes[static_cast<size_t>(i)].loopID, 2);
    EXPECT_EQ(engine.nextLoopId, 3);
}

// A closed line needs at least three points and an open one at least two. The refusal has to come
// before an identifier is taken, otherwise refused lines would leave gaps in the numbering.
TEST_F(SpawnTest, TooShortLinesAreIgnoredAndUseNoIdentifier) {
    engine.spawnLoopFromPoints({{10, 10}, {20, 10}}, true, params, 100, 100);
    engine.spawnLoopFromPoints({{10, 10}}, false, params, 100, 100);
    engine.spawnLoopFromPoints({}, false, params, 100, 100);
    EXPECT_TRUE(engine.nodes.empty());
    EXPECT_EQ(engine.nextLoopId, 1);

    engine.spawnLoopFromPoints({{10, 10}, {20, 10}}, false, params, 100, 100);
    ASSERT_EQ(engine.nodes.size(), 2u);
    // The value 3 is Active and Pinned together: with two points, both nodes are ends.
    EXPECT_EQ(engine.nodes[0].flags, 3u);
    EXPECT_EQ(engine.nodes[1].flags, 3u);
}

// The budget limits the records of the whole engine, not those of one line. With 4 present and 6
// wanted, a budget of 9 refuses and 10 accepts, so the limit itself is still allowed. A refused
// line leaves neither a partial line nor a used identifier behind.
TEST_F(SpawnTest, NodeBudgetRefusesTheWholeLine) {
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 20, 4), true, params, 100, 100);
    params.maxNodes = 4 + 6 - 1;
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 30, 6), true, params, 100, 100);
    EXPECT_EQ(engine.nodes.size(), 4u);
    EXPECT_EQ(engine.nextLoopId, 2);
    params.maxNodes = 4 + 6;
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 30, 6), true, params, 100, 100);
    EXPECT_EQ(engine.nodes.size(), 10u);
    EXPECT_EQ(engine.nextLoopId, 3);

    params.maxNodes = -5;  // nonsense budget: nothing fits
    // A negative budget must not turn into a huge unsigned number when it is compared with the
    // array's size, or this line would be let in.
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 30, 6), true, params, 100, 100);
    EXPECT_EQ(engine.nodes.size(), 10u);
}

// The band runs from 2 to the frame's size minus 3, separately for each axis: x from 2 to 97 at
// width 100, y from 2 to 77 at height 80. So (-50, 500) lands on (2, 77) and (500, -50) on (97,
// 2), while x = 50 stays as it is.
TEST_F(SpawnTest, PointsAreClampedOntoTheBand) {
    engine.spawnLoopFromPoints({{-50, 500}, {500, -50}, {50, 50}}, true, params, 100, 80);
    EXPECT_EQ(engine.nodes[0].x, 2.0f);
    EXPECT_EQ(engine.nodes[0].y, 77.0f);
    EXPECT_EQ(engine.nodes[1].x, 97.0f);
    EXPECT_EQ(engine.nodes[1].y, 2.0f);
    EXPECT_EQ(engine.nodes[2].x, 50.0f);

    // A frame 4 pixels wide has an empty band: the lower bound wins. NaN lands there too.
    CurlweaveEngine narrow;
    // At width 4 the upper bound would be 4 - 3 = 1, below the lower bound of 2. Comparisons with
    // NaN are false, so a clamp written carelessly could pass it through into the node's position.
    narrow.spawnLoopFromPoints({{1, 10}, {3, 10}, {std::nanf(""), 10}}, true, params, 4, 40);
    for (const NodeRecord& n : narrow.nodes) EXPECT_EQ(n.x, 2.0f);
}

// Without a source the colour runs along the line from primary to secondary. The second of three
// points lies at 1 / (3 - 1) = 0.5, hence the mean. The ends must match exactly; the mean may
// differ by rounding.
TEST_F(SpawnTest, ColourGradientWithoutSourceAndSourceColourWhereOpaque) {
    engine.spawnLoopFromPoints({{10, 10}, {20, 10}, {30, 10}}, false, params, 100, 100);
    const NodeRecord& first = engine.nodes[0];
    const NodeRecord& middle = engine.nodes[1];
    const NodeRecord& last = engine.nodes[2];
    EXPECT_EQ(first.r, params.primaryColor[0]);
    EXPECT_EQ(first.g, params.primaryColor[1]);
    EXPECT_EQ(first.b, params.primaryColor[2]);
    EXPECT_EQ(last.r, params.secondaryColor[0]);
    EXPECT_EQ(last.g, params.secondaryColor[1]);
    EXPECT_EQ(last.b, params.secondaryColor[2]);
    EXPECT_FLOAT_EQ(middle.r, 0.5f * (params.primaryColor[0] + params.secondaryColor[0]));

    // An opaque red source on the left half, transparent on the right.
    CurlweaveEngine sourced;
    sourced.sourceRGBA.assign(100 * 100 * 4, 0.0f);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 50; ++x) {
            // Pixels are stored row by row with four floats each, so pixel (x, y) begins at (y *
            // 100 + x) * 4; offset 0 is red and offset 3 is alpha.
            float* p = sourced.sourceRGBA.data() + (y * 100 + x) * 4;
            p[0] = 1.0f;
            p[3] = 1.0f;
        }
    }
    // The first point lies on the opaque half and takes its red. The last, at x = 80, lies on the
    // transparent half and falls back to the gradient, whose end is the secondary colour.
    sourced.spawnLoopFromPoints({{10, 10}, {20, 10}, {80, 10}}, false, params, 100, 100);
    EXPECT_EQ(sourced.nodes[0].r, 1.0f);
    EXPECT_EQ(sourced.nodes[0].g, 0.0f);
    EXPECT_EQ(sourced.nodes[2].r, params.secondaryColor[0]);
}

// A ring of five nodes 0..4 plus an open line 5..7.
std::vector<NodeRecord> ringAndLine() {
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, test::circlePoints(50, 50, 20, 5), true, 1);
    test::appendLine(nodes, {{10, 10}, {20, 10}, {30, 10}}, false, 2);
    return nodes;
}

TEST(CompactNodes, WithoutDeadNodesNothingChanges) {
    CurlweaveEngine engine;
    engine.nodes = ringAndLine();
    // Compaction works in place, so the hash has to be taken before the call. Equal hashes stand
    // for the same records in the same order with the same links.
    const uint64_t before = test::hashNodes(engine.nodes);
    engine.compactNodes();
    EXPECT_EQ(test::hashNodes(engine.nodes), before);
}

TEST(CompactNodes, DropsDeadRecordsAndRenumbersLinks) {
    // A ring of five whose record 1 a collapse merged into record 2, a ring of three that
    // dissolved (dead records keep their links), then an open line.
    CurlweaveEngine engine;
    test::appendLine(engine.nodes, test::circlePoints(50, 50, 20, 5), true, 1);
    test::appendLine(engine.nodes, test::circlePoints(80, 80, 5, 3), true, 2);
    test::appendLine(engine.nodes, {{10, 10}, {20, 10}, {30, 10}}, false, 3);
    // The two neighbours are joined past record 1 before it is wiped, so that no live record links
    // to a dead one, which compaction requires. A default record counts as dead.
    engine.nodes[0].nextNode = 2;
    engine.nodes[2].prevNode = 0;
    engine.nodes[1] = NodeRecord{};
    // Only the flags are cleared here, so these three still link to one another. Compaction has to
    // judge a record by its flags and not by its links.
    for (size_t i = 5; i < 8; ++i) engine.nodes[i].flags = 0;
    // The expected values are looked up by old index after compaction has moved the records, which
    // needs a copy.
    const std::vector<NodeRecord> old = engine.nodes;
    engine.compactNodes();
    // Of 5 + 3 + 3 = 11 records, one merged and three dissolved ones go, which leaves 7.
    ASSERT_EQ(engine.nodes.size(), 7u);
    EXPECT_TRUE(validateLines(engine.nodes));
    // Old 0, 2, 3, 4 → 0 .. 3; old 8, 9, 10 → 4 .. 6.
    const size_t from[7] = {0, 2, 3, 4, 8, 9, 10};
    // Old 3, for example, linked to 2 and 4; it is now record 2 and links to 1 and 3. A link of -1
    // is no index and stays -1.
    const int32_t prev[7] = {3, 0, 1, 2, -1, 4, 5};
    const int32_t next[7] = {1, 2, 3, 0, 5, 6, -1};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(engine.nodes[i].x, old[from[i]].x) << i;
        EXPECT_EQ(engine.nodes[i].prevNode, prev[i]) << i;
        EXPECT_EQ(engine.nodes[i].nextNode, next[i]) << i;
        EXPECT_EQ(engine.nodes[i].loopID, old[from[i]].loopID) << i;
        EXPECT_EQ(engine.nodes[i].flags, old[from[i]].flags) << i;
    }
}

// Live records link only to live ones, so compaction never meets a link that names a dead or
// missing record. Should a broken array hold one, the release builds cut it to -1 rather than
// read out of bounds; the debug and sanitizer builds stop at it.
#if defined(CURLWEAVE_DEBUG_CHECKS)

TEST(CompactNodesDeathTest, ALinkToADeadRecordStopsTheDebugBuilds) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which is more reliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CurlweaveEngine engine;
    engine.nodes = ringAndLine();
    // Records 1 and 4 are still live and both link to record 0. The check ends only the child
    // process, and its message must match the text given here.
    engine.nodes[0].flags = 0;
    EXPECT_DEATH(engine.compactNodes(), "Check failed: link == -1");
}

#else

TEST(CompactNodes, ReleaseBuildsCutLinksThatNameNoLiveRecord) {
    CurlweaveEngine engine;
    engine.nodes = ringAndLine();
    // Nodes 0 and 2 die; 1 still links to both.
    engine.nodes[0].flags = 0;
    engine.nodes[2].flags = 0;
    engine.nodes[7].nextNode = 99;  // out of range becomes -1 as well
    // Copied beforehand, because after compaction index 1 holds what was record 3.
    const NodeRecord oldOne = engine.nodes[1];
    engine.compactNodes();
    // Each survivor moves down by the number of dead records before it: old 1 by one, old 3 to 7
    // by two.
    ASSERT_EQ(engine.nodes.size(), 6u);
    EXPECT_EQ(engine.nodes[0].x, oldOne.x);
    EXPECT_EQ(engine.nodes[0].prevNode, -1);  // linked to dead node 0
    EXPECT_EQ(engine.nodes[0].nextNode, -1);  // linked to dead node 2
    // Old 3 → 1, old 4 → 2: the ring's remaining links are renumbered.
    EXPECT_EQ(engine.nodes[1].prevNode, -1);  // old 3 linked back to dead 2
    EXPECT_EQ(engine.nodes[1].nextNode, 2);
    EXPECT_EQ(engine.nodes[2].prevNode, 1);
    EXPECT_EQ(engine.nodes[2].nextNode, -1);  // old 4 linked on to dead 0
    // The open line, old 5..7 → 3..5.
    EXPECT_EQ(engine.nodes[3].nextNode, 4);
    EXPECT_EQ(engine.nodes[4].prevNode, 3);
    EXPECT_EQ(engine.nodes[4].nextNode, 5);
    EXPECT_EQ(engine.nodes[5].prevNode, 4);
    EXPECT_EQ(engine.nodes[5].nextNode, -1);
    // Apart from the links, the record arrives as it was, with its line's identifier and its
    // pinned end.
    EXPECT_EQ(engine.nodes[5].loopID, 2);
    EXPECT_EQ(engine.nodes[5].flags, static_cast<uint32_t>(Active | Pinned));
}

#endif

// The dead records still name each other, yet this must pass in debug builds too: only the links
// of live records are followed, and there are none.
TEST(CompactNodes, AllDeadEmptiesTheArray) {
    CurlweaveEngine engine;
    engine.nodes = ringAndLine();
    for (NodeRecord& n : engine.nodes) n.flags = 0;
    engine.compactNodes();
    EXPECT_TRUE(engine.nodes.empty());
}

// The fields checked below are first moved away from their starting values, so a reset that left
// one out would show.
TEST(ResetSimulation, ReturnsToTheEmptyStateAndLogs) {
    CurlweaveEngine engine;
    EngineParams params;
    engine.spawnLoopFromPoints(test::circlePoints(50, 50, 20, 5), true, params, 100, 100);
    engine.trailWidth = 100;
    engine.trailHeight = 100;
    engine.trail.assign(100 * 100 * 4, 0.5f);
    engine.lastEvaluatedFrame = 12;
    engine.lastStructuralHash = 77;
    CachedFrameSnapshot snapshot;
    snapshot.frame = 3;
    snapshot.nodes = engine.nodes;
    engine.cache.storeSnapshot(3, snapshot, false);
    engine.sdfField.assign(16, 1.0f);

    // Capturing starts only after the setup, so the messages found below come from the reset.
    test::LogCapture log;
    engine.resetSimulation();
    EXPECT_TRUE(engine.nodes.empty());
    EXPECT_TRUE(engine.trail.empty());
    EXPECT_EQ(engine.trailWidth, 100);  // kept; the size mismatch re-creates the trail
    EXPECT_EQ(engine.nextLoopId, 1);
    EXPECT_EQ(engine.lastEvaluatedFrame, -999999);
    EXPECT_EQ(engine.lastStructuralHash, 0u);
    EXPECT_EQ(engine.cache.size(), 0u);
    EXPECT_EQ(engine.sdfField.size(), 16u);  // fields are left for the next frame to rebuild
    EXPECT_TRUE(log.contains("[resetSimulation:"));
    EXPECT_TRUE(log.contains("CurlweaveEngine::resetSimulation completed"));
}

// The two fill values tell whose trail the engine holds by its first element alone: 0.25 for its
// own, 0.75 for the snapshot's.
TEST(RestoreFromSnapshot, NodesAlwaysTrailOnlyAtTheSameSize) {
    CurlweaveEngine engine;
    engine.trailWidth = 960;
    engine.trailHeight = 540;
    engine.trail.assign(960 * 540 * 4, 0.25f);
    CachedFrameSnapshot snapshot;
    test::appendLine(snapshot.nodes, test::circlePoints(50, 50, 20, 5), true, 1);
    snapshot.trailWidth = 1920;
    snapshot.trailHeight = 1080;
    snapshot.trail.assign(1920 * 1080 * 4, 0.75f);

    // The snapshot's trail is 1920 by 1080 and does not fit the requested 960 by 540. The five
    // nodes are taken all the same, and the engine's trail stays in place.
    engine.restoreFromSnapshot(snapshot, 960, 540);
    EXPECT_EQ(engine.nodes.size(), 5u);
    EXPECT_EQ(engine.trailWidth, 960);
    EXPECT_EQ(engine.trail[0], 0.25f);

    // The same snapshot is restored a second time and its trail size is read afterwards, so
    // restoring has to copy the trail; moving it out would leave the snapshot without one.
    engine.restoreFromSnapshot(snapshot, 1920, 1080);
    EXPECT_EQ(engine.trailWidth, 1920);
    EXPECT_EQ(engine.trail.size(), snapshot.trail.size());
    EXPECT_EQ(engine.trail[0], 0.75f);
}

}  // namespace
}  // namespace curlweave
