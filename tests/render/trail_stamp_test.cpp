// Trail stamps: creation and re-creation of the trail buffer, the decay of every stamp, the
// ink colour by colour mode, and the stamp weight.

#include <gtest/gtest.h>

#include <vector>

#include "render/trail_stamp.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

// Width and height differ, so a stamp that swaps them fails the checks on tw and th.
constexpr int kW = 60;
constexpr int kH = 40;

// Pixels lie row by row, four floats each, with coverage in the fourth. For (5, 5) the pixel
// starts at (5 · 60 + 5) · 4 = 1220 and its coverage is at 1223. Nothing checks the bounds, so the
// trail must already have the kW × kH size.
float coverageAt(const std::vector<float>& trail, int x, int y) { return trail[(y * kW + x) * 4 + 3]; }
const float* pixelAt(const std::vector<float>& trail, int x, int y) { return trail.data() + (y * kW + x) * 4; }

// Two links along y = 20, meeting at x = 30. The loop gives the nodes a colour of their own, so a
// test can tell ink taken from the node from ink taken from the parameters.
std::vector<NodeRecord> horizontalLine(float age) {
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, {{10, 20}, {30, 20}, {50, 20}}, false, 1);
    for (NodeRecord& n : nodes) {
        n.age = age;
        n.r = 0.1f;
        n.g = 0.2f;
        n.b = 0.3f;
    }
    return nodes;
}

TEST(TrailStamp, FirstStampCreatesTheTrailAndInksWithoutDecay) {
    EngineParams params;
    int tw = 0, th = 0;
    std::vector<float> trail;
    // A recorded size of 0 × 0 with an empty buffer stands for "no trail yet", and the call has to
    // fill in all three.
    stampSubStepIntoTrail(params, horizontalLine(0.0f), kW, kH, 1.0f, tw, th, trail);
    EXPECT_EQ(tw, kW);
    EXPECT_EQ(th, kH);
    ASSERT_EQ(trail.size(), static_cast<size_t>(kW * kH * 4));
    // Once at full coverage with weight 1: 0.45 and 72 % of the ink colour.
    EXPECT_FLOAT_EQ(coverageAt(trail, 20, 20), 0.45f);
    EXPECT_FLOAT_EQ(pixelAt(trail, 20, 20)[0], 0.72f * params.primaryColor[0]);
    EXPECT_EQ(coverageAt(trail, 20, 30), 0.0f);
}

TEST(TrailStamp, EveryStampDecaysTheCoverageOnly) {
    EngineParams params;
    int tw = kW, th = kH;
    std::vector<float> trail(kW * kH * 4, 0.0f);
    trail[(5 * kW + 5) * 4 + 0] = 0.7f;
    trail[(5 * kW + 5) * 4 + 3] = 1.0f;
    // With no nodes there is no ink, so any change comes from the decay alone: coverage 1.0
    // becomes 0.975 while red stays at 0.7.
    stampSubStepIntoTrail(params, {}, kW, kH, 1.0f, tw, th, trail);
    EXPECT_FLOAT_EQ(coverageAt(trail, 5, 5), 0.975f);
    EXPECT_EQ(pixelAt(trail, 5, 5)[0], 0.7f);
    // Weight 0 still fades, adds nothing.
    stampSubStepIntoTrail(params, horizontalLine(0.0f), kW, kH, 0.0f, tw, th, trail);
    EXPECT_FLOAT_EQ(coverageAt(trail, 5, 5), 0.975f * 0.975f);
    EXPECT_EQ(coverageAt(trail, 20, 20), 0.0f);
}

TEST(TrailStamp, SizeChangeDiscardsTheOldTrail) {
    EngineParams params;
    int tw = kW, th = kH;
    std::vector<float> trail(kW * kH * 4, 1.0f);
    // One extra column is enough to force a new buffer. The old one is all ones and no node adds
    // ink, so any value carried over would show as non-zero.
    stampSubStepIntoTrail(params, {}, kW + 1, kH, 1.0f, tw, th, trail);
    EXPECT_EQ(tw, kW + 1);
    EXPECT_EQ(trail.size(), static_cast<size_t>((kW + 1) * kH * 4));
    for (float v : trail) EXPECT_EQ(v, 0.0f);
    // A buffer of the wrong length for the recorded size is re-created as well.
    tw = kW;
    th = kH;
    // The recorded size matches the requested one here, so only the length, 17 floats instead of
    // 9600, can give the mismatch away.
    trail.assign(17, 1.0f);
    stampSubStepIntoTrail(params, {}, kW, kH, 1.0f, tw, th, trail);
    EXPECT_EQ(trail.size(), static_cast<size_t>(kW * kH * 4));
}

TEST(TrailStamp, InkColourByColourMode) {
    struct Case { int colorMode; float age; float expectedRed; };
    const EngineParams defaults;
    // In mode 1 the ink runs from the primary colour at age 0 to the secondary at age 1, and age 3
    // must give the same as age 1. Modes 2 and 3 are expected to take the node's own red, 0.1.
    for (const Case c : {Case{1, 0.0f, defaults.primaryColor[0]}, Case{1, 1.0f, defaults.secondaryColor[0]},
                         Case{1, 3.0f, defaults.secondaryColor[0]}, Case{2, 0.0f, 0.1f}, Case{3, 0.5f, 0.1f}}) {
        EngineParams params;
        params.colorMode = c.colorMode;
        int tw = 0, th = 0;
        std::vector<float> trail;
        stampSubStepIntoTrail(params, horizontalLine(c.age), kW, kH, 1.0f, tw, th, trail);
        EXPECT_FLOAT_EQ(pixelAt(trail, 20, 20)[0], 0.72f * c.expectedRed) << c.colorMode << " " << c.age;
    }
}

TEST(TrailStamp, DeadNodesAndLinksToThemLeaveNoInk) {
    EngineParams params;
    std::vector<NodeRecord> nodes = horizontalLine(0.0f);
    nodes[2].flags = 0;  // the second link leads to a dead node
    int tw = 0, th = 0;
    std::vector<float> trail;
    stampSubStepIntoTrail(params, nodes, kW, kH, 1.0f, tw, th, trail);
    // x = 20 lies on the link between the two live nodes, x = 40 on the one whose far end is dead.
    EXPECT_GT(coverageAt(trail, 20, 20), 0.0f);
    EXPECT_EQ(coverageAt(trail, 40, 20), 0.0f);
}

}  // namespace
}  // namespace curlweave
