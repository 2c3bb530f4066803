// Growth by splitting: forced and chance splits, the crowding test, the node budget, the
// random sequence, the growth modes, and the indexed crowding search against the plain one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/curlweave_engine.h"
#include "engine/sub_step_phases.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

constexpr int kW = 200;
constexpr int kH = 120;

// The growth phase over an engine's nodes and images, as a sub-step of the frame q describes
// runs it.
void splitSegments(CurlweaveEngine& engine, SimulationScratch& scratch, const SubStepQuantities& q,
                   const EngineParams& params, EngineDiagnostics& diagnostics,
                   CrowdingSearch search = CrowdingSearch::Indexed) {
    FrameDriverScratch frameScratch;
    ParallelRunner inline_;
    const FrameContext frame{q.width, q.height, q.useAlphaDomain, engine.sdfField, engine.sourceRGBA,
                             engine.islands, frameScratch, inline_, diagnostics};
    growBySplitting(SubStepContext{frame, q, engine.nodes, scratch}, params, search);
}

class SplitTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
    SimulationScratch scratch;
    EngineDiagnostics diagnostics;
    int stepIndex = 5;
    bool useAlphaDomain = false;

    void SetUp() override {
        params.growthMode = 2;  // uniform: p = splitRate
        params.simulationMode = 2;
    }
    SubStepQuantities quantities() const {
        return deriveSubStepQuantities(params, kW, kH, stepIndex, engine.nodes.size(), useAlphaDomain,
                                       engine.sdfField.size());
    }
    void grow(CrowdingSearch search = CrowdingSearch::Indexed) {
        const SubStepQuantities q = quantities();
        buildSpatialGrid(engine.nodes, q, scratch.grid);
        splitSegments(engine, scratch, q, params, diagnostics, search);
    }
    // The first two draws the phase will see.
    std::pair<float, float> firstDraws() const {
        std::mt19937 g(splitGeneratorSeed(engine.nodes.size(), stepIndex, params.randomSeed));
        const float u0 = static_cast<float>(g()) / 4294967296.0f;
        const float u1 = static_cast<float>(g()) / 4294967296.0f;
        return {u0, u1};
    }
};

TEST(SplitGenerator, SeedIsTheSpecifiedSumModulo2To32) {
    EXPECT_EQ(splitGeneratorSeed(100, 0, 0), 100u);
    EXPECT_EQ(splitGeneratorSeed(0, 1, 0), 1013904223u);
    EXPECT_EQ(splitGeneratorSeed(0, 0, 1), 1664525u);
    const uint64_t wide = 25000ull + 700ull * 1013904223ull + 1337ull * 1664525ull;
    EXPECT_EQ(splitGeneratorSeed(25000, 700, 1337), static_cast<uint32_t>(wide));
    EXPECT_EQ(splitGeneratorSeed(3, -1, -2), static_cast<uint32_t>(3u - 1013904223u - 2u * 1664525u));
    // The standard generator: its 10 000th output for the default seed is fixed by the standard.
    std::mt19937 g(5489u);
    g.discard(9999);
    EXPECT_EQ(g(), 4123659995u);
}

TEST(CurvatureBias, ByGrowthMode) {
    EngineParams p;
    struct Case { int mode; float bias, expected; };
    for (const Case c : {Case{1, 0.0f, 0.5f}, Case{1, 0.75f, 0.75f}, Case{1, 3.0f, 1.0f}, Case{2, 0.9f, 0.0f},
                         Case{3, 0.0f, 0.0f}, Case{3, 0.3f, 0.3f}, Case{3, -1.0f, 0.0f}, Case{7, 0.2f, 0.5f}}) {
        p.growthMode = c.mode;
        p.curvatureBias = c.bias;
        EXPECT_EQ(curvatureBiasFor(p), c.expected) << c.mode << " " << c.bias;
    }
}

TEST_F(SplitTest, NewNodeAtTheMidpointWithAveragedColourAndLinks) {
    params.splitRate = 1.0f;  // every eligible segment splits
    test::appendLine(engine.nodes, {{50, 50}, {56, 50}}, false, 4);
    engine.nodes[0].r = 0.2f;
    engine.nodes[1].r = 0.6f;
    engine.nodes[0].age = 0.5f;
    engine.nodes[1].age = 0.7f;
    grow();
    ASSERT_EQ(engine.nodes.size(), 3u);
    const NodeRecord& born = engine.nodes[2];
    EXPECT_EQ(born.x, 53.0f);
    EXPECT_EQ(born.y, 50.0f);
    EXPECT_FLOAT_EQ(born.r, 0.4f);
    EXPECT_EQ(born.age, 0.0f);  // not settling
    EXPECT_EQ(born.prevNode, 0);
    EXPECT_EQ(born.nextNode, 1);
    EXPECT_EQ(born.loopID, 4);
    EXPECT_EQ(born.flags, static_cast<uint32_t>(Active));
    EXPECT_EQ(engine.nodes[0].nextNode, 2);
    EXPECT_EQ(engine.nodes[1].prevNode, 2);
    EXPECT_EQ(diagnostics.splits, 1);
}

TEST_F(SplitTest, SplitRateZeroDisablesEvenForcedSplits) {
    test::appendLine(engine.nodes, {{20, 50}, {60, 50}, {100, 50}}, false, 1);  // 40-pixel links
    for (float rate : {0.0f, 1e-5f, -1.0f}) {
        params.splitRate = rate;
        grow();
        EXPECT_EQ(engine.nodes.size(), 3u) << rate;
    }
}

TEST_F(SplitTest, ForcedSplitTakesNoDrawAndIgnoresCrowding) {
    // A long segment (15 > 0.45 × 22) crowded by a stray node, then a short free segment.
    test::appendLine(engine.nodes, {{20, 50}, {35, 50}}, false, 1);
    test::appendLine(engine.nodes, {{100, 50}, {106, 50}}, false, 2);
    NodeRecord stray{};
    stray.x = 27.5f;
    stray.y = 51.0f;
    stray.flags = Active;
    engine.nodes.push_back(stray);
    const auto [u0, u1] = firstDraws();
    // The short segment splits exactly when the first draw is below p.
    params.splitRate = 0.5f * (u0 + u1);
    grow();
    const bool expectSecond = u0 < params.splitRate;
    EXPECT_EQ(diagnostics.splits, expectSecond ? 2 : 1);
    EXPECT_EQ(engine.nodes[5].x, 27.5f);  // the forced midpoint
    EXPECT_EQ(engine.nodes.size(), expectSecond ? 7u : 6u);
    EXPECT_NE(u0 < params.splitRate, u1 < params.splitRate);  // the two draws disagree
}

TEST_F(SplitTest, CrowdedSegmentDoesNotSplitButItsNearNeighboursDoNotCount) {
    params.splitRate = 1.0f;
    // An open line with 5-pixel links: within the clearance 1.85 × 4 = 7.4 of a midpoint lie
    // only the segment's own ends and its first- and second-order neighbours, which do not count.
    test::appendLine(engine.nodes, {{30, 50}, {35, 50}, {40, 50}, {45, 50}, {50, 50}, {55, 50}}, false, 1);
    grow();
    EXPECT_EQ(diagnostics.splits, 5);

    // A second line 4 pixels below crowds every segment.
    CurlweaveEngine crowded;
    test::appendLine(crowded.nodes, {{30, 50}, {35, 50}, {40, 50}}, false, 1);
    test::appendLine(crowded.nodes, {{10, 54}, {30, 54}, {37, 54}, {60, 54}}, false, 2);
    const SubStepQuantities q = deriveSubStepQuantities(params, kW, kH, 0, crowded.nodes.size(), false, 0);
    buildSpatialGrid(crowded.nodes, q, scratch.grid);
    EngineDiagnostics d;
    splitSegments(crowded, scratch, q, params, d);
    // Only the other line's long segments (forced) split.
    for (size_t i = 7; i < crowded.nodes.size(); ++i) EXPECT_EQ(crowded.nodes[i].loopID, 2);
}

TEST_F(SplitTest, NodeBudgetStopsGrowth) {
    params.splitRate = 1.0f;
    test::appendLine(engine.nodes, {{30, 50}, {36, 50}, {42, 50}, {48, 50}}, false, 1);
    params.maxNodes = 4;
    grow();
    EXPECT_EQ(engine.nodes.size(), 4u);
    params.maxNodes = 5;
    grow();
    EXPECT_EQ(engine.nodes.size(), 5u);
    EXPECT_EQ(diagnostics.splits, 1);
}

TEST_F(SplitTest, SettlingOldSegmentsDoNotGrowAndNewbornsInheritAge) {
    params.simulationMode = 1;
    params.baseSteps = 0;  // every sub-step settles
    params.splitRate = 1.0f;
    test::appendLine(engine.nodes, {{30, 50}, {37, 50}}, false, 1);
    test::appendLine(engine.nodes, {{100, 50}, {107, 50}}, false, 2);
    engine.nodes[0].age = engine.nodes[1].age = 0.9f;  // both old: no split
    engine.nodes[2].age = 0.9f;
    engine.nodes[3].age = 0.5f;  // one young end: splits, the newborn takes the mean age
    grow();
    ASSERT_EQ(engine.nodes.size(), 5u);
    EXPECT_EQ(engine.nodes[4].loopID, 2);
    EXPECT_FLOAT_EQ(engine.nodes[4].age, 0.7f);
    // Settling also raises the minimum length to 1.15 nearEff = 4.6.
    CurlweaveEngine shortOnes;
    test::appendLine(shortOnes.nodes, {{30, 50}, {34.5f, 50}}, false, 1);
    const SubStepQuantities q = deriveSubStepQuantities(params, kW, kH, 5, shortOnes.nodes.size(), false, 0);
    ASSERT_TRUE(q.settling);
    buildSpatialGrid(shortOnes.nodes, q, scratch.grid);
    splitSegments(shortOnes, scratch, q, params, diagnostics);
    EXPECT_EQ(shortOnes.nodes.size(), 2u);
}

TEST_F(SplitTest, MidpointTooCloseToTheWallSpendsTheDraw) {
    useAlphaDomain = true;
    // Inside for x ≥ 50 (sd = x − 50): the first segment's midpoint has sd 0.25.
    test::fillUniformField(engine, kW, kH, 0.0f, 1.0f, 0.0f);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) engine.sdfField[(static_cast<size_t>(y) * kW + x) * 4] = static_cast<float>(x) - 50.0f;
    }
    test::appendLine(engine.nodes, {{47.25f, 50}, {53.25f, 50}}, false, 1);
    test::appendLine(engine.nodes, {{100, 50}, {106, 50}}, false, 2);
    const auto [u0, u1] = firstDraws();
    params.splitRate = 0.5f * (u0 + u1);
    params.wallMargin = 6.0f;
    grow();
    // The second segment gets the second draw.
    const bool secondSplits = u1 < params.splitRate;
    EXPECT_EQ(diagnostics.splits, secondSplits ? 1 : 0);
    if (secondSplits) {
        EXPECT_EQ(engine.nodes.back().loopID, 2);
    }
}

TEST_F(SplitTest, ForcedSplitNearTheWallIsProjectedInside) {
    useAlphaDomain = true;
    test::fillUniformField(engine, kW, kH, 0.0f, 1.0f, 0.0f);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) engine.sdfField[(static_cast<size_t>(y) * kW + x) * 4] = static_cast<float>(x) - 50.0f;
    }
    params.splitRate = 0.001f;
    test::appendLine(engine.nodes, {{45, 40}, {45, 60}}, false, 1);  // 20 long: forced; midpoint outside
    grow();
    ASSERT_EQ(engine.nodes.size(), 3u);
    // Projected until its pixel has sd ≥ max(0.5 × 6, 1) = 3: 45 → 51.2 → 52.9 (pixel 53).
    EXPECT_FLOAT_EQ(engine.nodes[2].x, 52.9f);
    EXPECT_EQ(engine.nodes[2].y, 50.0f);
}

TEST_F(SplitTest, TwoNodeOpenLineSplitsThroughItsOneSegment) {
    params.splitRate = 1.0f;
    test::appendLine(engine.nodes, {{30, 50}, {36, 50}}, false, 1);
    grow();
    ASSERT_EQ(engine.nodes.size(), 3u);
    EXPECT_EQ(engine.nodes[0].nextNode, 2);
    EXPECT_EQ(engine.nodes[1].nextNode, -1);
}

TEST_F(SplitTest, BrightSourceGrowsFasterWithLumaModulation) {
    engine.sourceRGBA.assign(static_cast<size_t>(kW) * kH * 4, 1.0f);  // white, opaque
    test::appendLine(engine.nodes, {{30, 50}, {36, 50}}, false, 1);
    const auto [u0, u1] = firstDraws();
    (void)u1;
    params.splitRate = 0.75f * u0;  // below the draw: no split without modulation
    params.lumaGrowthModulation = 0.0f;
    std::vector<NodeRecord> start = engine.nodes;
    grow();
    EXPECT_EQ(engine.nodes.size(), 2u);
    engine.nodes = start;
    params.lumaGrowthModulation = 1.0f;  // × clamp(1 + 1 × (2 − 1)) = 2
    grow();
    EXPECT_EQ(engine.nodes.size(), 3u);
    // The newborn takes the source colour by 1 − birthColorPersistence.
    EXPECT_FLOAT_EQ(engine.nodes[2].r, 0.5f * 0.85f + 1.0f * 0.15f);
}

// ---- indexed crowding search against the plain one ------------------------------------------

// The survey's search against every grid entry taken in turn under the plain test's rules
// (within r, filed in the 3 × 3 force-grid cells around the midpoint, before its cell's cap, not
// the segment's own ends): the count up to five, and while it is below five the same entries.
void expectCloseEntriesOfTheForceGrid(const SimulationScratch& scratch, const SubStepQuantities& q,
                                      const CrowdingQuery& query) {
    const SpatialGrid& grid = scratch.grid;
    const int32_t self = query.excluded[0];
    const int32_t next = query.excluded[1];
    const int cx = gridCoord(query.mx, q.cellSize, q.gridCols);
    const int cy = gridCoord(query.my, q.cellSize, q.gridRows);
    std::vector<int32_t> close;
    for (size_t s = 0; s < grid.sortedIndex.size(); ++s) {
        const int32_t k = grid.sortedIndex[s];
        const int32_t cell = grid.nodeCell[static_cast<size_t>(k)];
        const int col = cell % q.gridCols;
        const int row = cell / q.gridCols;
        const float dx = query.mx - grid.sortedX[s];
        const float dy = query.my - grid.sortedY[s];
        if (k == self || k == next || !(dx * dx + dy * dy < query.r * query.r)) continue;
        if (std::abs(col - cx) > 1 || std::abs(row - cy) > 1) continue;
        if (static_cast<int32_t>(s) - grid.cellStart[static_cast<size_t>(cell)] >= 256) continue;
        close.push_back(k);
    }
    int32_t out[4] = {-2, -2, -2, -2};
    const int count = collectCloseEntries(scratch.crowding, grid, q, query.mx, query.my, query.r, self, next, out);
    ASSERT_EQ(count, std::min<int>(static_cast<int>(close.size()), 5));
    std::vector<int32_t> got(out, out + std::min(count, 4));
    for (const int32_t k : got) ASSERT_NE(std::find(close.begin(), close.end(), k), close.end()) << k;
    std::sort(got.begin(), got.end());
    ASSERT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());  // each entry once
}

TEST(CrowdingDifferential, IndexedAndPlainSearchesAgree) {
    constexpr int w = 320, h = 220;
    int crowdedAnswers = 0, freeAnswers = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::vector<NodeRecord> nodes;
        test::appendRandomLoops(nodes, rng, w, h, 25, 10, 80, 4.5f);
        EngineParams params;
        params.nearl = 3.0f + static_cast<float>(seed % 3);
        params.hasInterference = seed % 2 == 0;
        params.interferenceStrength = 0.7f;
        std::vector<float> field;
        test::fillRandomField(field, rng, w, h, true);
        SubStepQuantities q = deriveSubStepQuantities(params, w, h, 3, nodes.size(), false, field.size());
        SimulationScratch scratch;
        buildSpatialGrid(nodes, q, scratch.grid);
        // Nodes move after filing: the searches must use the current positions with the
        // start filing, and a few jump far from their cell.
        std::normal_distribution<float> move(0.0f, 1.5f);
        for (NodeRecord& n : nodes) {
            n.x = std::clamp(n.x + move(rng), 2.0f, w - 3.0f);
            n.y = std::clamp(n.y + move(rng), 2.0f, h - 3.0f);
        }
        for (size_t i = 0; i < nodes.size(); i += 41) nodes[i].x = std::clamp(nodes[i].x + 30.0f, 2.0f, w - 3.0f);
        refreshGridPositions(nodes, scratch.grid);
        const float clearance = 1.85f * q.nearEff;
        const float maxRadius = clearance * (q.interferenceActive ? 3.0f : 1.0f);
        buildCrowdingIndex(scratch.grid, q, maxRadius, scratch.crowding);
        std::uniform_real_distribution<float> ux(0.0f, static_cast<float>(w)), uy(0.0f, static_cast<float>(h));
        std::uniform_real_distribution<float> scale(0.5f, q.interferenceActive ? 3.0f : 1.0f);
        std::uniform_int_distribution<int> pick(-1, static_cast<int>(nodes.size()) - 1);
        for (int t = 0; t < 3000; ++t) {
            CrowdingQuery query;
            // Half the queries at segment midpoints with their real exclusions, half anywhere.
            if (t % 2 == 0) {
                const NodeRecord& a = nodes[static_cast<size_t>(t / 2) % nodes.size()];
                const NodeRecord& b = nodes[static_cast<size_t>(a.nextNode)];
                query.mx = (a.x + b.x) * 0.5f;
                query.my = (a.y + b.y) * 0.5f;
                query.excluded[0] = static_cast<int32_t>(static_cast<size_t>(t / 2) % nodes.size());
                query.excluded[1] = a.nextNode;
                query.excluded[2] = a.prevNode;
                query.excluded[3] = nodes[static_cast<size_t>(a.prevNode)].prevNode;
                query.excluded[4] = b.nextNode;
                query.excluded[5] = nodes[static_cast<size_t>(b.nextNode)].nextNode;
            } else {
                query.mx = ux(rng);
                query.my = uy(rng);
                for (int32_t& e : query.excluded) e = pick(rng);
            }
            query.r = clearance * scale(rng);
            const bool plain = isCrowdedPlain(scratch.grid, q, query);
            ASSERT_EQ(isCrowded(scratch.crowding, scratch.grid, q, query), plain)
                << "seed " << seed << " query " << t << " at (" << query.mx << ", " << query.my << ") r " << query.r;
            (plain ? crowdedAnswers : freeAnswers) += 1;
            expectCloseEntriesOfTheForceGrid(scratch, q, query);
            if (HasFatalFailure()) return;
        }
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(crowdedAnswers, 2000);
    EXPECT_GT(freeAnswers, 2000);
}

TEST(CrowdingDifferential, WholeGrowthPhaseAgreesIncludingACappedCell) {
    constexpr int w = 300, h = 200;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed * 31u);
        CurlweaveEngine engine;
        test::appendRandomLoops(engine.nodes, rng, w, h, 30, 10, 70, 4.2f);
        // 300 loose nodes in one grid cell, past the visiting cap.
        std::uniform_real_distribution<float> u(0.0f, 20.0f);
        for (int i = 0; i < 300; ++i) {
            NodeRecord n{};
            n.x = 155.0f + u(rng);
            n.y = 111.0f + u(rng);
            n.flags = Active;
            engine.nodes.push_back(n);
        }
        test::appendLine(engine.nodes, test::circlePoints(165, 121, 9, 14), true, 9);
        EngineParams params;
        params.splitRate = 0.6f;
        params.maxNodes = 100000;
        const SubStepQuantities q = deriveSubStepQuantities(params, w, h, 11, engine.nodes.size(), false, 0);
        SimulationScratch scratch;
        EngineDiagnostics d1, d2;
        CurlweaveEngine other;
        other.nodes = engine.nodes;
        buildSpatialGrid(engine.nodes, q, scratch.grid);
        splitSegments(engine, scratch, q, params, d1, CrowdingSearch::Indexed);
        buildSpatialGrid(other.nodes, q, scratch.grid);
        splitSegments(other, scratch, q, params, d2, CrowdingSearch::Plain);
        EXPECT_GT(d1.splits, 0);
        EXPECT_EQ(d1.splits, d2.splits);
        EXPECT_EQ(test::hashNodes(engine.nodes), test::hashNodes(other.nodes)) << "seed " << seed;
    }
}

TEST(CrowdingDifferential, CellCapHidesTheLowestIndicesFromBothSearches) {
    // In the grid cell [154, 176) × [110, 132): two low-index strays right by a segment's
    // midpoint, then 300 high-index nodes in the cell's far corner, then the segment. The
    // cell's list runs from the highest index down, so the strays come after the cap.
    CurlweaveEngine engine;
    for (float y : {126.0f, 130.0f}) {
        NodeRecord stray{};
        stray.x = 171.0f;
        stray.y = y;
        stray.flags = Active;
        engine.nodes.push_back(stray);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 8.0f);
    for (int i = 0; i < 300; ++i) {
        NodeRecord n{};
        n.x = 155.0f + u(rng);
        n.y = 111.0f + u(rng);
        n.flags = Active;
        engine.nodes.push_back(n);
    }
    test::appendLine(engine.nodes, {{168, 128}, {174, 128}}, false, 3);
    EngineParams params;
    params.splitRate = 1.0f;
    params.growthMode = 2;
    params.compressionCollapse = false;
    const SubStepQuantities q = deriveSubStepQuantities(params, 300, 200, 0, engine.nodes.size(), false, 0);
    SimulationScratch scratch;
    for (CrowdingSearch search : {CrowdingSearch::Plain, CrowdingSearch::Indexed}) {
        CurlweaveEngine copy;
        copy.nodes = engine.nodes;
        buildSpatialGrid(copy.nodes, q, scratch.grid);
        EngineDiagnostics d;
        splitSegments(copy, scratch, q, params, d, search);
        // The segment splits: the strays are past the cap. (The loose nodes have no links.)
        EXPECT_EQ(d.splits, 1) << (search == CrowdingSearch::Plain ? "plain" : "indexed");
    }
}

}  // namespace
}  // namespace curlweave
