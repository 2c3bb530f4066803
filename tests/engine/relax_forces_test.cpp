// The force pass: each term of the law on small hand-made cases, and the fast pass (cell-sorted
// runs, packed gather, wall tiles) against the plain one (linked lists, as the law is written)
// on random tangles, fields and settings, inline and on lent threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_phases.h"
#include "support/sim_builders.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

constexpr int kW = 120;
constexpr int kH = 100;

class ForceTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
    SimulationScratch scratch;
    bool useAlphaDomain = false;

    int isolated(float x, float y) {
        NodeRecord n{};
        n.x = x;
        n.y = y;
        n.flags = Active;
        engine.nodes.push_back(n);
        return static_cast<int>(engine.nodes.size()) - 1;
    }
    void run(int stepIndex = 0) {
        const SubStepQuantities q = deriveSubStepQuantities(params, kW, kH, stepIndex, engine.nodes.size(),
                                                            useAlphaDomain, engine.sdfField.size());
        buildSpatialGrid(engine.nodes, q, scratch.grid);
        std::vector<NodeRecord> plain = engine.nodes;
        computeRelaxForcesPlain(plain, scratch.grid.cellHeads, scratch.grid.nodeNextInCell, engine.sdfField, q, params);
        computeRelaxForces(engine.nodes, scratch.grid, scratch.neighbours, engine.sdfField, q, params);
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_EQ(plain[i].dx, engine.nodes[i].dx) << "node " << i;
            ASSERT_EQ(plain[i].dy, engine.nodes[i].dy) << "node " << i;
        }
    }
    float dx(int i) const { return engine.nodes[static_cast<size_t>(i)].dx; }
    float dy(int i) const { return engine.nodes[static_cast<size_t>(i)].dy; }
};

TEST_F(ForceTest, PinnedAndDeadNodesGetNoDisplacement) {
    const int a = isolated(50, 50);
    const int b = isolated(53, 50);
    const int c = isolated(56, 50);
    engine.nodes[static_cast<size_t>(a)].flags = Active | Pinned;
    engine.nodes[static_cast<size_t>(c)].flags = 0;
    engine.nodes[static_cast<size_t>(a)].dx = 9.0f;  // stale values are overwritten
    engine.nodes[static_cast<size_t>(c)].dy = 9.0f;
    run();
    EXPECT_EQ(dx(a), 0.0f);
    EXPECT_EQ(dy(a), 0.0f);
    EXPECT_EQ(dx(c), 0.0f);
    EXPECT_EQ(dy(c), 0.0f);
    EXPECT_GT(dx(b), 0.0f);  // pushed away from the pinned node, which still repels
}

TEST_F(ForceTest, CoincidentNodesExertNothing) {
    const int a = isolated(50, 50);
    const int b = isolated(50, 50);
    run();
    EXPECT_EQ(dx(a), 0.0f);
    EXPECT_EQ(dy(a), 0.0f);
    EXPECT_EQ(dx(b), 0.0f);
}

TEST_F(ForceTest, RepulsionWeightSubstitutionFreeAndDoubledUpClose) {
    params.stepSize = 0.02f;  // small enough that nothing is clamped
    const int a = isolated(30, 50);
    isolated(37, 50);  // 7 apart: weight 0.02 (22/7 − 1)
    const int c = isolated(80, 50);
    isolated(86, 50);  // 6 apart, below 1.6 × 4: doubled
    run();
    EXPECT_FLOAT_EQ(dx(a), -7.0f * (0.02f * (22.0f / 7.0f - 1.0f)));
    EXPECT_EQ(dy(a), 0.0f);
    EXPECT_FLOAT_EQ(dx(c), -6.0f * (0.02f * (22.0f / 6.0f - 1.0f) * 2.0f));
}

TEST_F(ForceTest, ReachIsTheCellSizeAndAtLeastTwiceTheNearLength) {
    params.stepSize = 0.02f;
    params.nearl = 1.0f;  // behaves as 1.5
    params.farl = 2.0f;   // below 2 × 1.5: the reach is 3
    const int a = isolated(30, 50);
    isolated(32.9f, 50);
    const int c = isolated(80, 50);
    isolated(83.1f, 50);
    run();
    EXPECT_LT(dx(a), 0.0f);
    EXPECT_EQ(dx(c), 0.0f);
}

TEST_F(ForceTest, StretchedLinksPullWithConstantMagnitudeAndSmoothing) {
    test::appendLine(engine.nodes, {{40, 50}, {50, 50}, {50, 60}}, false, 1);
    run();
    // Pulls of 0.45 towards both ends, plus 0.08 × (midpoint of the ends − P).
    EXPECT_FLOAT_EQ(dx(1), 0.45f * -1.0f + 0.08f * (45.0f - 50.0f));
    EXPECT_FLOAT_EQ(dy(1), 0.45f * 1.0f + 0.08f * (55.0f - 50.0f));
}

TEST_F(ForceTest, ShortLinksDoNotPull) {
    // Both links 3 long, below nearEff 4: only smoothing moves the middle node.
    test::appendLine(engine.nodes, {{47, 50}, {50, 50}, {50, 53}}, false, 1);
    run();
    EXPECT_FLOAT_EQ(dx(1), 0.08f * (48.5f - 50.0f));
    EXPECT_FLOAT_EQ(dy(1), 0.08f * (51.5f - 50.0f));
}

TEST_F(ForceTest, StepSizeIsClampedForThePull) {
    struct Case { float stepSize, pull; };
    params.nearl = 8.0f;  // maxDisp 3.36, so that the largest pull is not clamped
    for (const Case c : {Case{5.0f, 2.0f}, Case{0.0f, 0.02f}, Case{-1.0f, 0.02f}, Case{std::nanf(""), 0.02f}}) {
        engine.nodes.clear();
        params.stepSize = c.stepSize;
        // Only the link to the left is stretched; smoothing adds 0.08 × (46 − 50).
        test::appendLine(engine.nodes, {{40, 50}, {50, 50}, {52, 50}}, false, 1);
        run();
        EXPECT_FLOAT_EQ(dx(1), -c.pull + 0.08f * -4.0f) << c.stepSize;
        EXPECT_EQ(dy(1), 0.0f);
    }
}

TEST_F(ForceTest, DisplacementIsClampedToMaxDisp) {
    const int a = isolated(50, 50);
    isolated(53, 54);
    run();
    EXPECT_NEAR(std::hypot(dx(a), dy(a)), 1.68f, 1e-5f);  // max(0.42 × 4, 1.5)
    EXPECT_NEAR(dx(a) / dy(a), 3.0f / 4.0f, 1e-5f);
}

// At a preview's resolution the sliders' pixel lengths and the step come scaled by the
// downsample scale: the push of a neighbour and the clamp are then the full frame's, scaled.
TEST_F(ForceTest, AtAPreviewResolutionPushAndClampAreTheFullFramesScaled) {
    for (float scale : {1.0f, 0.5f, 0.25f}) {
        engine.nodes.clear();
        params.downsampleScale = scale;
        params.nearl = 6.0f * scale;  // 1.5 at a quarter: clear of its bound
        params.farl = 22.0f * scale;
        params.stepSize = 0.1f * scale;  // nothing is clamped, not even the step at a quarter
        const int a = isolated(30, 50);
        isolated(30 + 10 * scale, 50);
        run();
        const float full = -10.0f * (0.1f * (22.0f / 10.0f - 1.0f));
        EXPECT_NEAR(dx(a), scale * full, 1e-5f * std::fabs(full)) << scale;
    }
    for (float scale : {1.0f, 0.5f}) {
        engine.nodes.clear();
        params.downsampleScale = scale;
        params.nearl = 3.0f * scale;  // 0.42 × 3 is below the clamp's floor of 1.5 pixels
        params.farl = 22.0f * scale;
        params.stepSize = 0.35f * scale;
        const int a = isolated(50, 50);
        isolated(50 + 3 * scale, 50 + 4 * scale);
        run();
        EXPECT_NEAR(std::hypot(dx(a), dy(a)), 1.5f * scale, 1e-5f) << scale;
    }
}

// A wall strip x ∈ [47, 53] outside the domain, the domain on both sides; gradients point away
// from the strip.
void stripField(CurlweaveEngine& engine) {
    engine.sdfField.assign(static_cast<size_t>(kW) * kH * 4, 0.0f);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            float* p = engine.sdfField.data() + (static_cast<size_t>(y) * kW + x) * 4;
            p[0] = std::fabs(static_cast<float>(x) - 50.0f) - 3.0f;
            p[1] = x < 50 ? -1.0f : 1.0f;
        }
    }
}

TEST_F(ForceTest, NeighbourAcrossAWallIsIgnoredOnlyBeyondOnePointFiveNear) {
    stripField(engine);
    useAlphaDomain = true;
    params.wallRepulsion = 0.0f;  // isolate the repulsion
    params.stepSize = 0.02f;
    const int a = isolated(44, 20);
    const int b = isolated(56, 20);  // 12 apart, midpoint on the wall: no repulsion
    const int c = isolated(47.5f, 70);
    const int d = isolated(52.5f, 70);  // 5 apart (< 6): repel through the wall
    run();
    EXPECT_EQ(dx(a), 0.0f);
    EXPECT_EQ(dx(b), 0.0f);
    EXPECT_LT(dx(c), 0.0f);
    EXPECT_GT(dx(d), 0.0f);

    // Without the domain the wall is not looked at.
    useAlphaDomain = false;
    run();
    EXPECT_LT(dx(a), 0.0f);
}

TEST_F(ForceTest, WallPushAfterTheClampCanReachTwiceMaxDisp) {
    stripField(engine);
    useAlphaDomain = true;
    const int lone = isolated(54, 20);  // d = 1: push min(5 × 0.35, 1.68) = 1.68 to the right
    const int pushed = isolated(54, 70);
    isolated(51, 70);  // 3 to the left, closer than 1.5 nearEff: repels through the wall
    run();
    EXPECT_FLOAT_EQ(dx(lone), 1.68f);
    EXPECT_EQ(dy(lone), 0.0f);
    EXPECT_FLOAT_EQ(dx(pushed), 1.68f + 1.68f);
}

TEST_F(ForceTest, SubStepWithFewerThanTwoRecordsChangesNothing) {
    EngineDiagnostics diagnostics;
    isolated(50, 50);
    engine.nodes[0].dx = 1.0f;
    const uint64_t before = test::hashNodes(engine.nodes);
    engine.runSimulationSubStep(params, kW, kH, 0, false, diagnostics);
    EXPECT_EQ(test::hashNodes(engine.nodes), before);  // not even the age
    engine.nodes.clear();
    engine.runSimulationSubStep(params, kW, kH, 0, false, diagnostics);
    EXPECT_TRUE(engine.nodes.empty());
}

// ---- fast pass against plain pass ---------------------------------------------------------

struct DifferentialCase {
    const char* name;
    bool domain, interference, boil;
    float nearl, farl;
    int loops;
    bool crowdedCell;  // pile 300 nodes into one cell, past the per-cell visiting cap
    bool stripes = false;  // walls everywhere instead of a few round domains
    bool pepper = false;   // single outside pixels scattered over an inside field
};

class ForceDifferentialTest : public ::testing::TestWithParam<DifferentialCase> {};

TEST_P(ForceDifferentialTest, FastPassEqualsPlainPassBitForBit) {
    const DifferentialCase& c = GetParam();
    constexpr int w = 360, h = 240;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(c.loops));
        CurlweaveEngine engine;
        test::appendRandomLoops(engine.nodes, rng, w, h, c.loops, 12, 90, 0.8f * c.nearl + 1.0f);
        if (c.crowdedCell) {
            // All inside the grid cell [154, 176) × [110, 132).
            std::uniform_real_distribution<float> u(0.0f, 20.0f);
            for (int i = 0; i < 300; ++i) {
                NodeRecord n{};
                n.x = 155.0f + u(rng);
                n.y = 111.0f + u(rng);
                n.flags = Active;
                engine.nodes.push_back(n);
            }
        }
        // A few pinned and dead records among them.
        for (size_t i = 0; i < engine.nodes.size(); i += 37) engine.nodes[i].flags |= Pinned;
        for (size_t i = 5; i < engine.nodes.size(); i += 53) engine.nodes[i].flags = 0;
        if (c.pepper) {
            test::fillPepperField(engine.sdfField, rng, w, h, 1.0f / 1500.0f);
        } else if (c.stripes) {
            test::fillStripeField(engine.sdfField, rng, w, h);
        } else if (c.domain || c.interference) {
            test::fillRandomField(engine.sdfField, rng, w, h, c.interference);
        }
        EngineParams params;
        params.nearl = c.nearl;
        params.farl = c.farl;
        params.hasInterference = c.interference;
        params.interferenceStrength = 0.8f;
        params.boilAmount = c.boil ? 1.2f : 0.0f;
        params.boilSpeed = 1.1f;
        params.timeSeconds = 1.7f;
        const SubStepQuantities q =
            deriveSubStepQuantities(params, w, h, 73, engine.nodes.size(), c.domain, engine.sdfField.size());
        SimulationScratch scratch;
        buildSpatialGrid(engine.nodes, q, scratch.grid);
        if (c.crowdedCell) {
            const size_t cell = 5 * static_cast<size_t>(q.gridCols) + 7;
            ASSERT_GT(scratch.grid.cellStart[cell + 1] - scratch.grid.cellStart[cell], 256);
        }
        std::vector<NodeRecord> plain = engine.nodes;
        computeRelaxForcesPlain(plain, scratch.grid.cellHeads, scratch.grid.nodeNextInCell, engine.sdfField, q, params);
        const std::vector<NodeRecord> start = engine.nodes;
        computeRelaxForces(engine.nodes, scratch.grid, scratch.neighbours, engine.sdfField, q, params);
        for (size_t i = 0; i < plain.size(); ++i) {
            ASSERT_TRUE(std::memcmp(&plain[i].dx, &engine.nodes[i].dx, 8) == 0)
                << "seed " << seed << " node " << i << ": plain (" << plain[i].dx << ", " << plain[i].dy
                << ") fast (" << engine.nodes[i].dx << ", " << engine.nodes[i].dy << ")";
        }
        // The four-lane loops alone, as on a machine without wider ones, give the same.
        const std::vector<NodeRecord> fast = engine.nodes;
        engine.nodes = start;
        scratch.neighbours.wideLanes = false;
        computeRelaxForces(engine.nodes, scratch.grid, scratch.neighbours, engine.sdfField, q, params);
        scratch.neighbours.wideLanes = true;
        ASSERT_TRUE(std::memcmp(fast.data(), engine.nodes.data(), fast.size() * sizeof(NodeRecord)) == 0)
            << "seed " << seed << " with four lanes only";
        // On lent threads, with the wall tiles read for this field by the first of them and
        // kept for the others, the records come out byte for byte the same.
        for (const int count : {2, 7, 15}) {
            test::TestThreads threads(count, seed);
            ParallelRunner runner;
            runner.lend(threads.lent());
            engine.nodes = start;
            computeRelaxForces(engine.nodes, scratch.grid, scratch.neighbours, engine.sdfField, q, params, runner,
                               seed);
            ASSERT_TRUE(std::memcmp(fast.data(), engine.nodes.data(), fast.size() * sizeof(NodeRecord)) == 0)
                << "seed " << seed << " on " << count << " threads";
            EXPECT_GT(threads.dispatches(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ForceDifferentialTest,
    ::testing::Values(DifferentialCase{"plainNoDomain", false, false, false, 4.0f, 22.0f, 30, false},
                      DifferentialCase{"domainWalls", true, false, false, 4.0f, 22.0f, 30, false},
                      DifferentialCase{"interference", true, true, false, 4.0f, 22.0f, 30, false},
                      DifferentialCase{"boil", true, false, true, 4.0f, 22.0f, 30, false},
                      DifferentialCase{"interferenceNoDomain", false, true, true, 4.0f, 22.0f, 30, false},
                      DifferentialCase{"near2far40", false, false, false, 2.0f, 40.0f, 40, false},
                      DifferentialCase{"farBelowNear", true, false, false, 6.0f, 3.0f, 30, false},
                      DifferentialCase{"crowdedCell", true, false, false, 4.0f, 22.0f, 10, true},
                      DifferentialCase{"stripeWalls", true, false, false, 4.0f, 22.0f, 40, false, true},
                      DifferentialCase{"stripeWallsBoil", true, false, true, 3.0f, 22.0f, 40, false, true},
                      DifferentialCase{"pepperWalls", true, false, false, 4.0f, 22.0f, 60, false, false, true}),
    [](const ::testing::TestParamInfo<DifferentialCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace curlweave
