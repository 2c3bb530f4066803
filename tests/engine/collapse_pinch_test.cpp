// Compression collapse and pinch splitting, and the indexed pinch search against the plain
// quadratic one.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "engine/sub_step_phases.h"
#include "support/pattern_checks.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 100;

class CollapseTest : public ::testing::Test {
protected:
    std::vector<NodeRecord> nodes;
    std::vector<float> field;
    EngineParams params;
    EngineDiagnostics diagnostics;
    bool useAlphaDomain = false;
    int stepIndex = 0;

    void collapse() {
        const SubStepQuantities q =
            deriveSubStepQuantities(params, kW, kH, stepIndex, nodes.size(), useAlphaDomain, field.size());
        collapseCompressedNodes(nodes, field, q, diagnostics);
    }
};

TEST_F(CollapseTest, ThreeNodeLoopDissolvesWhateverItsSize) {
    test::appendLine(nodes, {{20, 20}, {80, 20}, {50, 80}}, true, 1);
    collapse();
    for (const NodeRecord& n : nodes) EXPECT_EQ(n.flags, 0u);
    EXPECT_EQ(nodes[0].nextNode, 1);  // links stay as they were
    EXPECT_EQ(nodes[2].prevNode, 1);
    EXPECT_EQ(diagnostics.collapses, 3);
}

TEST_F(CollapseTest, CloseNodeMergesIntoItsSuccessor) {
    // Ring 0..4; node 1 lies 2 from node 2 (below 0.65 × 4 = 2.6).
    test::appendLine(nodes, {{20, 20}, {40, 20}, {42, 20}, {42, 40}, {20, 40}}, true, 1);
    collapse();
    EXPECT_EQ(nodes[1].flags, 0u);
    EXPECT_EQ(nodes[1].prevNode, -1);
    EXPECT_EQ(nodes[1].nextNode, -1);
    EXPECT_EQ(nodes[2].x, 41.0f);  // moved to the midpoint
    EXPECT_EQ(nodes[0].nextNode, 2);
    EXPECT_EQ(nodes[2].prevNode, 0);
    EXPECT_EQ(diagnostics.collapses, 1);
    EXPECT_TRUE(validateLines(nodes));
}

TEST_F(CollapseTest, SettlingCollapsesOnlyCloserNodes) {
    params.simulationMode = 1;
    params.baseSteps = 0;  // settling from step 0: 0.48 × 4 = 1.92
    test::appendLine(nodes, {{20, 20}, {40, 20}, {42, 20}, {42, 40}, {20, 40}}, true, 1);
    collapse();
    EXPECT_EQ(diagnostics.collapses, 0);
    nodes[1].x = 40.1f;
    collapse();
    EXPECT_EQ(diagnostics.collapses, 1);
}

TEST_F(CollapseTest, PinnedEndsNeverMerge) {
    test::appendLine(nodes, {{20, 20}, {21, 20}}, false, 1);          // two pinned nodes, 1 apart
    test::appendLine(nodes, {{50, 20}, {51, 20}, {52, 20}}, false, 2);  // the middle one next to both
    collapse();
    for (const NodeRecord& n : nodes) EXPECT_NE(n.flags & Active, 0u);
    EXPECT_EQ(diagnostics.collapses, 0);
}

TEST_F(CollapseTest, DeepOutsideNodesMergeAtAnyDistance) {
    useAlphaDomain = true;
    field.assign(static_cast<size_t>(kW) * kH * 4, 10.0f);
    // Node 1's pixel is 7 outside (below −1.5 × 4).
    field[(20 * static_cast<size_t>(kW) + 40) * 4] = -7.0f;
    test::appendLine(nodes, {{20, 20}, {40, 20}, {60, 20}, {60, 60}, {20, 60}}, true, 1);
    collapse();
    EXPECT_EQ(nodes[1].flags, 0u);
    EXPECT_EQ(nodes[2].x, 50.0f);
    EXPECT_EQ(diagnostics.collapses, 1);
}

TEST(CollapseInSubStep, ThreeNodeLoopGoesOnlyWithCollapseOn) {
    for (bool on : {true, false}) {
        CurlweaveEngine engine;
        EngineParams params;
        params.compressionCollapse = on;
        params.splitRate = 0.0f;
        test::appendLine(engine.nodes, {{40, 40}, {60, 40}, {50, 60}}, true, 1);
        EngineDiagnostics diagnostics;
        engine.runSimulationSubStep(params, kW, kH, 0, false, diagnostics);
        int alive = 0;
        for (const NodeRecord& n : engine.nodes) alive += isActive(n) ? 1 : 0;
        EXPECT_EQ(alive, on ? 0 : 3);
        EXPECT_EQ(diagnostics.collapses, on ? 3 : 0);
    }
}

// ---- pinch ---------------------------------------------------------------------------------

// A horizontal channel y ∈ (48, 52) is the domain everywhere along x; the inward direction
// points from the nearer wall to the middle.
std::vector<float> channelField() {
    std::vector<float> field(static_cast<size_t>(kW) * kH * 4, 0.0f);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            float* p = field.data() + (static_cast<size_t>(y) * kW + x) * 4;
            const float top = static_cast<float>(y) - 48.0f;
            const float bottom = 52.0f - static_cast<float>(y);
            p[0] = std::min(top, bottom);
            p[2] = top <= bottom ? 1.0f : -1.0f;
        }
    }
    return field;
}

// A thin hairpin loop: 21 nodes along the top wall (y = 49, x = 20 … 100, indices 0 … 20)
// then 21 along the bottom wall back (y = 51, x = 100 … 20, indices 21 … 41).
std::vector<NodeRecord> hairpin(int32_t loopID) {
    test::Points points;
    for (int i = 0; i <= 20; ++i) points.emplace_back(20.0f + 4.0f * static_cast<float>(i), 49.0f);
    for (int j = 0; j <= 20; ++j) points.emplace_back(100.0f - 4.0f * static_cast<float>(j), 51.0f);
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, points, true, loopID);
    return nodes;
}

class PinchTest : public ::testing::Test {
protected:
    std::vector<float> field = channelField();
    EngineParams params;
    SimulationScratch scratch;
    SubStepQuantities quantities(const std::vector<NodeRecord>& nodes) const {
        return deriveSubStepQuantities(params, kW, kH, 0, nodes.size(), true, field.size());
    }
};

TEST_F(PinchTest, FirstPairIsTheFirstKWithAPartnerOutsideItsNeighbourhood) {
    const std::vector<NodeRecord> nodes = hairpin(1);
    const SubStepQuantities q = quantities(nodes);
    // top[0..5] have their partners within 12 links; top[6] (index 6) pairs first with the
    // lowest-index partner in reach, bottom[13] (index 34, x = 48).
    const PinchPair plain = findFirstPinchPlain(nodes, field, q, params);
    EXPECT_EQ(plain.k, 6);
    EXPECT_EQ(plain.l, 34);
    const PinchPair fast = findFirstPinch(nodes, field, q, params, scratch.pinch);
    EXPECT_EQ(fast.k, 6);
    EXPECT_EQ(fast.l, 34);
}

TEST_F(PinchTest, CutMakesTwoRingsAndTheSecondGetsTheNewIdentifier) {
    std::vector<NodeRecord> nodes = hairpin(1);
    cutPinch(nodes, {6, 34}, 5);
    EXPECT_EQ(nodes[6].nextNode, 35);
    EXPECT_EQ(nodes[35].prevNode, 6);
    EXPECT_EQ(nodes[34].nextNode, 7);
    EXPECT_EQ(nodes[7].prevNode, 34);
    for (int i = 7; i <= 34; ++i) EXPECT_EQ(nodes[static_cast<size_t>(i)].loopID, 5) << i;
    for (int i : {0, 6, 35, 41}) EXPECT_EQ(nodes[static_cast<size_t>(i)].loopID, 1) << i;
    EXPECT_TRUE(validateLines(nodes));
    // Ring sizes: 7 … 34 is 28 nodes, the rest 14.
    int steps = 0;
    for (int at = 7;; at = nodes[static_cast<size_t>(at)].nextNode) {
        ++steps;
        if (nodes[static_cast<size_t>(at)].nextNode == 7) break;
    }
    EXPECT_EQ(steps, 28);
}

TEST_F(PinchTest, OnePinchPerSubStepWithANewIdentifier) {
    CurlweaveEngine engine;
    engine.sdfField = field;
    engine.nodes = hairpin(1);
    engine.nextLoopId = 2;
    params.splitRate = 0.0f;
    params.compressionCollapse = false;
    params.stepSize = 0.02f;
    EngineDiagnostics diagnostics;
    engine.runSimulationSubStep(params, kW, kH, 0, true, diagnostics);
    EXPECT_EQ(diagnostics.pinches, 1);
    EXPECT_EQ(engine.nextLoopId, 3);
    int second = 0;
    for (const NodeRecord& n : engine.nodes) second += n.loopID == 2 ? 1 : 0;
    EXPECT_GT(second, 0);
    EXPECT_TRUE(validateLines(engine.nodes));
}

TEST_F(PinchTest, NoPinchWithoutTheSwitchTheDomainOrAcrossLoops) {
    std::vector<NodeRecord> nodes = hairpin(1);
    // Different identifiers on the two walls: not a pinch of one loop.
    for (size_t i = 21; i < nodes.size(); ++i) nodes[i].loopID = 2;
    EXPECT_FALSE(findFirstPinchPlain(nodes, field, quantities(nodes), params).found());
    EXPECT_FALSE(findFirstPinch(nodes, field, quantities(nodes), params, scratch.pinch).found());

    // The sub-step skips the phase when switched off or without the domain.
    for (int variant = 0; variant < 2; ++variant) {
        CurlweaveEngine engine;
        engine.sdfField = field;
        engine.nodes = hairpin(1);
        EngineParams p = params;
        p.splitRate = 0.0f;
        p.pinchSplitLoops = variant != 0;
        EngineDiagnostics diagnostics;
        engine.runSimulationSubStep(p, kW, kH, 0, variant == 0, diagnostics);
        EXPECT_EQ(diagnostics.pinches, 0) << variant;
    }
}

TEST_F(PinchTest, NewLinksMustStayInsideTheDomain) {
    std::vector<NodeRecord> nodes = hairpin(1);
    // Close the channel's middle column at x = 44..48: the new links' midpoints fall outside
    // for the pairs around it, so the first pinch moves on.
    for (int y = 0; y < kH; ++y) {
        for (int x = 40; x <= 50; ++x) field[(static_cast<size_t>(y) * kW + x) * 4] = std::min(field[(static_cast<size_t>(y) * kW + x) * 4], 0.0f);
    }
    const PinchPair plain = findFirstPinchPlain(nodes, field, quantities(nodes), params);
    ASSERT_TRUE(plain.found());
    EXPECT_GT(plain.k, 6);
    const PinchPair fast = findFirstPinch(nodes, field, quantities(nodes), params, scratch.pinch);
    EXPECT_EQ(fast.k, plain.k);
    EXPECT_EQ(fast.l, plain.l);
}

// Horizontal channels of the given period: outside stripes 3 pixels wide, inside bands between
// them, the inward direction pointing from the nearer wall to the band's middle.
std::vector<float> channelsField(int w, int h, int period) {
    std::vector<float> field(static_cast<size_t>(w) * h * 4, 0.0f);
    for (int y = 0; y < h; ++y) {
        const int phase = y % period;
        const float toTop = static_cast<float>(phase) - 1.5f;
        const float toBottom = static_cast<float>(period - phase) - 1.5f;
        for (int x = 0; x < w; ++x) {
            float* p = field.data() + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = std::min(toTop, toBottom);
            p[2] = toTop <= toBottom ? 1.0f : -1.0f;
        }
    }
    return field;
}

// Hairpin loops along the walls of random channels (both sides close together, on opposite
// walls: pinch material), random tangles around them, indices shuffled.
std::vector<NodeRecord> pinchTangle(std::mt19937& rng, int w, int h, int period, float spacing) {
    std::vector<NodeRecord> nodes;
    std::uniform_int_distribution<int> channel(1, h / period - 2);
    std::uniform_real_distribution<float> startX(10.0f, static_cast<float>(w) * 0.5f);
    std::uniform_int_distribution<int> length(8, 40);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    std::uniform_int_distribution<int> id(1, 3);
    for (int loop = 0; loop < 10; ++loop) {
        const float top = static_cast<float>(channel(rng) * period) + 2.6f;
        const float bottom = top + static_cast<float>(period) - 5.2f;
        const float x0 = startX(rng);
        const int n = length(rng);
        test::Points points;
        for (int i = 0; i < n; ++i) points.emplace_back(x0 + spacing * static_cast<float>(i) + jitter(rng), top + jitter(rng));
        for (int i = n - 1; i >= 0; --i) points.emplace_back(x0 + spacing * static_cast<float>(i) + jitter(rng), bottom + jitter(rng));
        test::appendLine(nodes, points, true, id(rng));
    }
    std::vector<NodeRecord> loops;
    test::appendRandomLoops(loops, rng, w, h, 6, 20, 80, spacing);
    const int32_t offset = static_cast<int32_t>(nodes.size());
    for (NodeRecord n : loops) {
        n.prevNode += offset;
        n.nextNode += offset;
        nodes.push_back(n);
    }
    // Shuffle the indices as splits and compaction scatter them.
    const int count = static_cast<int>(nodes.size());
    std::vector<int> where(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) where[static_cast<size_t>(i)] = i;
    std::shuffle(where.begin(), where.end(), rng);
    std::vector<NodeRecord> shuffled(nodes.size());
    for (int i = 0; i < count; ++i) {
        NodeRecord n = nodes[static_cast<size_t>(i)];
        n.prevNode = where[static_cast<size_t>(n.prevNode)];
        n.nextNode = where[static_cast<size_t>(n.nextNode)];
        shuffled[static_cast<size_t>(where[static_cast<size_t>(i)])] = n;
    }
    for (size_t i = 7; i < shuffled.size(); i += 31) shuffled[i].flags = 0;  // a few dead records
    return shuffled;
}

struct PinchFieldCase {
    const char* name;
    int period;       // channel period; 0 for random round domains
    float wallMargin;
    float nearl;
};

class PinchDifferentialTest : public ::testing::TestWithParam<PinchFieldCase> {};

TEST_P(PinchDifferentialTest, IndexedSearchFindsTheSameFirstPair) {
    const PinchFieldCase& c = GetParam();
    constexpr int w = 320, h = 200;
    int found = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed * 2654435761u + static_cast<uint32_t>(c.period));
        std::vector<float> field;
        std::vector<NodeRecord> nodes;
        if (c.period > 0) {
            field = channelsField(w, h, c.period);
            nodes = pinchTangle(rng, w, h, c.period, 0.9f * std::max(c.nearl, 1.5f));
        } else {
            test::fillRandomField(field, rng, w, h, false);
            test::appendRandomLoops(nodes, rng, w, h, 12, 20, 120, 0.9f * c.nearl);
        }
        EngineParams params;
        params.wallMargin = c.wallMargin;
        params.nearl = c.nearl;
        const SubStepQuantities q = deriveSubStepQuantities(params, w, h, 0, nodes.size(), true, field.size());
        SimulationScratch scratch;
        const PinchPair plain = findFirstPinchPlain(nodes, field, q, params);
        const PinchPair fast = findFirstPinch(nodes, field, q, params, scratch.pinch);
        ASSERT_EQ(fast.k, plain.k) << "seed " << seed << ": plain (" << plain.k << ", " << plain.l << ") fast ("
                                   << fast.k << ", " << fast.l << ")";
        ASSERT_EQ(fast.l, plain.l) << "seed " << seed;
        found += plain.found() ? 1 : 0;
    }
    // The channel tangles pinch in most seeds (the round domains rarely): the comparison is
    // between real answers, not between two empty ones.
    if (c.period > 0) {
        EXPECT_GT(found, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, PinchDifferentialTest,
                         ::testing::Values(PinchFieldCase{"roundDomains", 0, 20.0f, 4.0f},
                                           PinchFieldCase{"channelsDefault", 9, 6.0f, 4.0f},
                                           PinchFieldCase{"channelsWideBand", 11, 12.0f, 4.0f},
                                           PinchFieldCase{"channelsShortLinks", 7, 8.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<PinchFieldCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace curlweave
