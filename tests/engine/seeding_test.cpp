// Seeding shapes and counts, island loops, dynamic seeding of islands that appear later, and
// the projection of a node back into the domain.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/curlweave_engine.h"
#include "scenario/grown_pattern.h"
#include "support/log_capture.h"
#include "support/sim_builders.h"

namespace curlweave {
namespace {

float distanceTo(const NodeRecord& n, float x, float y) { return std::hypot(n.x - x, n.y - y); }

struct ShapeCase {
    const char* name;
    int width, height, seedTopology;
    size_t count;         // nodes
    bool closed;
    float radius;         // closed: circle radius around the frame centre
    float firstX, lastX;  // open: the ends
};

class SeedShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SeedShapeTest, CountsAndGeometry) {
    const ShapeCase& c = GetParam();
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = c.seedTopology;
    engine.seedInitialTopology(params, c.width, c.height, false);
    ASSERT_EQ(engine.nodes.size(), c.count);
    const float cx = 0.5f * static_cast<float>(c.width);
    const float cy = 0.5f * static_cast<float>(c.height);
    if (c.closed) {
        for (const NodeRecord& n : engine.nodes) {
            EXPECT_NEAR(distanceTo(n, cx, cy), c.radius, 1e-3f);
            EXPECT_EQ(n.flags, static_cast<uint32_t>(Active));
        }
        EXPECT_EQ(engine.nodes.front().prevNode, static_cast<int32_t>(c.count - 1));
    } else {
        EXPECT_NEAR(engine.nodes.front().x, c.firstX, 1e-3f);
        EXPECT_NEAR(engine.nodes.back().x, c.lastX, 1e-3f);
        EXPECT_EQ(engine.nodes.front().flags, 3u);
        EXPECT_EQ(engine.nodes.back().flags, 3u);
        // One full sine period of amplitude 0.75 nearl around the centre row.
        for (const NodeRecord& n : engine.nodes) EXPECT_LE(std::fabs(n.y - cy), 0.75f * 4.0f + 1e-3f);
        EXPECT_NEAR(engine.nodes[c.count / 4].y, cy + 3.0f * std::sin(2.0f * 3.14159265f * (c.count / 4) / (c.count - 1)), 1e-3f);
    }
    EXPECT_EQ(engine.nextLoopId, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SeedShapeTest,
    ::testing::Values(
        // R = 0.08 × 1080 = 86.4, limited to 80; n = trunc(2π·80/4) = 125, capped at 120.
        ShapeCase{"circle1080p", 1920, 1080, 3, 120, true, 80.0f, 0, 0},
        // R = 3.2 raised to 3c = 12; n = trunc(2π·12/4) = 18 raised to 20.
        ShapeCase{"circleTiny", 40, 40, 3, 20, true, 12.0f, 0, 0},
        // Values outside the popup seed the circle too.
        ShapeCase{"circleUnknownTopology", 1920, 1080, 9, 120, true, 80.0f, 0, 0},
        // Alpha Contour without the domain falls back to the circle.
        ShapeCase{"contourWithoutDomain", 1920, 1080, 1, 120, true, 80.0f, 0, 0},
        // L = 486, n = trunc(486/4) = 121 capped at 120.
        ShapeCase{"line1080p", 1920, 1080, 4, 120, false, 0, 960.0f - 243.0f, 960.0f + 243.0f},
        // L = 18, n = trunc(4.5) = 4 raised to 12.
        ShapeCase{"lineTiny", 40, 40, 4, 12, false, 0, 11.0f, 29.0f}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(SeedInitialTopology, ClearsWhatWasThereAndRestartsIdentifiers) {
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 3;
    engine.seedInitialTopology(params, 400, 300, false);
    const size_t once = engine.nodes.size();
    engine.seedInitialTopology(params, 400, 300, false);
    EXPECT_EQ(engine.nodes.size(), once);
    for (const NodeRecord& n : engine.nodes) EXPECT_EQ(n.loopID, 1);
    EXPECT_EQ(engine.nextLoopId, 2);
}

IslandInfo squareIsland(float x0, float y0, float size, float depth) {
    IslandInfo island;
    island.id = 7;
    island.minX = x0;
    island.maxX = x0 + size;
    island.minY = y0;
    island.maxY = y0 + size;
    island.centroidX = x0 + 0.5f * size;
    island.centroidY = y0 + 0.5f * size;
    island.deepestX = island.centroidX + 1.0f;
    island.deepestY = island.centroidY - 1.0f;
    island.maxDepth = depth;
    return island;
}

TEST(SpawnLoopForIsland, ContourNeedsSixPoints) {
    EngineParams params;
    params.seedTopology = 1;
    IslandInfo island = squareIsland(100, 100, 100, 50);
    island.contour = {{110, 110}, {150, 105}, {190, 110}, {190, 190}, {110, 190}};
    CurlweaveEngine five;
    five.spawnLoopForIsland(island, params, 400, 400);
    // Five contour points: a circle around the deepest point, R = 0.45 × 50.
    ASSERT_FALSE(five.nodes.empty());
    EXPECT_NEAR(distanceTo(five.nodes[0], island.deepestX, island.deepestY), 22.5f, 1e-3f);

    island.contour.emplace_back(105, 150);
    CurlweaveEngine six;
    six.spawnLoopForIsland(island, params, 400, 400);
    ASSERT_EQ(six.nodes.size(), 6u);
    EXPECT_EQ(six.nodes[1].x, 150.0f);
    EXPECT_EQ(six.nodes[5].x, 105.0f);
}

TEST(SpawnLoopForIsland, OutsideContourIsPushedAlongTheField) {
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 1;
    params.domainMode = 2;
    params.wallMargin = 6.0f;  // offset max(6 + 1, 2.5) = 7
    test::fillUniformField(engine, 200, 200, 1.0f, 0.6f, -0.8f);
    IslandInfo island = squareIsland(50, 50, 100, 50);
    island.contour = test::circlePoints(100, 100, 30, 8);
    island.contour[0] = {196.0f, 100.0f};  // pushed past the band: clamped at 197
    engine.spawnLoopForIsland(island, params, 200, 200);
    ASSERT_EQ(engine.nodes.size(), 8u);
    EXPECT_EQ(engine.nodes[0].x, 197.0f);
    EXPECT_FLOAT_EQ(engine.nodes[2].x, island.contour[2].first + 7.0f * 0.6f);
    EXPECT_FLOAT_EQ(engine.nodes[2].y, island.contour[2].second - 7.0f * 0.8f);
}

// Where the shape meets the layer's edge the push ends in a wall, not in the halo: those points
// are left out, and a contour with fewer than six left gets no loop.
TEST(SpawnLoopForIsland, OutsideContourPointsPushedIntoAWallAreLeftOut) {
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 1;
    params.domainMode = 2;
    test::fillUniformField(engine, 200, 200, 1.0f, 1.0f, 0.0f);  // pushed 7 to the right
    for (int y = 0; y < 200; ++y) {
        for (int x = 150; x < 200; ++x) engine.sdfField[(static_cast<size_t>(y) * 200 + static_cast<size_t>(x)) * 4] = -0.5f;
    }
    IslandInfo island = squareIsland(50, 50, 100, 50);
    island.contour = test::circlePoints(100, 100, 47, 16);  // the right-most points land beyond x = 150
    engine.spawnLoopForIsland(island, params, 200, 200);
    ASSERT_EQ(engine.nodes.size(), 13u);
    for (const NodeRecord& n : engine.nodes) EXPECT_LT(n.x, 150.0f);

    CurlweaveEngine walled;
    test::fillUniformField(walled, 200, 200, -0.5f, 1.0f, 0.0f);
    walled.seedInitialTopology(params, 200, 200, true);  // no island
    EXPECT_FALSE(walled.nodes.empty());  // the frame-centre circle
    walled.islands = {island};
    walled.seedInitialTopology(params, 200, 200, true);
    EXPECT_TRUE(walled.nodes.empty());  // left empty on purpose: no frame-centre circle either
    EXPECT_EQ(walled.seedDynamicUnpopulatedIslands(params, 200, 200), 0);
    walled.islands.front().contour.clear();  // the enclosing circle lies in the walls as well
    walled.seedInitialTopology(params, 200, 200, true);
    EXPECT_TRUE(walled.nodes.empty());
}

struct CircleCase {
    const char* name;
    int domainMode;
    float maxDepth;
    int frame;        // square frame side
    float radius;     // 0: no loop
    bool aroundDeepest;
};

class IslandCircleTest : public ::testing::TestWithParam<CircleCase> {};

TEST_P(IslandCircleTest, RadiusAndCentre) {
    const CircleCase& c = GetParam();
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 2;
    params.domainMode = c.domainMode;
    const IslandInfo island = squareIsland(10, 10, 12, c.maxDepth);
    engine.spawnLoopForIsland(island, params, c.frame, c.frame);
    if (c.radius == 0.0f) {
        EXPECT_TRUE(engine.nodes.empty());
        return;
    }
    ASSERT_GE(engine.nodes.size(), 14u);
    const float cx = c.aroundDeepest ? island.deepestX : island.centroidX;
    const float cy = c.aroundDeepest ? island.deepestY : island.centroidY;
    // Away from the band's clamp, every point lies on the circle.
    int onCircle = 0;
    for (const NodeRecord& n : engine.nodes) {
        if (n.x > 2.0f && n.y > 2.0f && n.x < c.frame - 3.0f && n.y < c.frame - 3.0f) {
            EXPECT_NEAR(distanceTo(n, cx, cy), c.radius, 2e-3f);
            ++onCircle;
        }
    }
    EXPECT_GT(onCircle, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Islands, IslandCircleTest,
    ::testing::Values(
        CircleCase{"insideHalfDepth", 1, 40.0f, 400, 18.0f, true},
        CircleCase{"insideRaisedTo2_2c", 1, 12.0f, 400, 8.8f, true},
        // A circle larger than its island could only start outside it: the depth caps the
        // radius, and an island below max(0.5 c + wallMargin, 3.5) = 8 deep gets no loop.
        CircleCase{"insideCappedAtTheDepth", 1, 8.5f, 400, 8.5f, true},
        CircleCase{"insideTooThinForAnyLoop", 1, 7.9f, 400, 0.0f, true},
        CircleCase{"insideQuarterFrame", 1, 1e9f, 400, 100.0f, true},
        // A quarter of a 30-pixel frame (7.5) is below 2.2c (8.8): the lower bound wins.
        CircleCase{"insideLowerBoundWins", 1, 1e9f, 30, 8.8f, true},
        // Half the bounding box (6) plus max(6 + 2, 4).
        CircleCase{"outsideEnclosing", 2, 40.0f, 400, 14.0f, false}),
    [](const ::testing::TestParamInfo<CircleCase>& info) { return std::string(info.param.name); });

TEST(SeedInitialTopology, OneLoopPerIslandAndFallbackWhenNoneFits) {
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 2;
    engine.islands = {squareIsland(50, 50, 80, 40), squareIsland(250, 50, 80, 40)};
    engine.seedInitialTopology(params, 400, 300, true);
    ASSERT_FALSE(engine.nodes.empty());
    EXPECT_EQ(engine.nodes.front().loopID, 1);
    EXPECT_EQ(engine.nodes.back().loopID, 2);
    EXPECT_EQ(engine.nextLoopId, 3);

    // Island circles (R = 0.45 × 100, 70 points each) do not fit 50 nodes; the frame circle
    // (R = 0.08 × 300 = 24, trunc(2π·24/4) = 37 points) does.
    for (IslandInfo& island : engine.islands) island.maxDepth = 100.0f;
    params.maxNodes = 50;
    engine.seedInitialTopology(params, 400, 300, true);
    ASSERT_EQ(engine.nodes.size(), 37u);
    EXPECT_NEAR(distanceTo(engine.nodes[0], 200, 150), 24.0f, 1e-3f);
    EXPECT_EQ(engine.nextLoopId, 2);

    // Below the frame circle's count too: no nodes at all.
    params.maxNodes = 36;
    engine.seedInitialTopology(params, 400, 300, true);
    EXPECT_TRUE(engine.nodes.empty());
}

// Islands too thin for a loop are left empty, and the frame-centre circle does not take their
// place: it would lie wherever the middle of the frame is, outside every island.
TEST(SeedInitialTopology, IslandsTooThinForALoopStayEmptyWithoutAFallback) {
    CurlweaveEngine engine;
    EngineParams params;
    params.seedTopology = 2;
    engine.islands = {squareIsland(50, 50, 80, 5), squareIsland(250, 50, 80, 40)};
    engine.seedInitialTopology(params, 400, 300, true);
    ASSERT_FALSE(engine.nodes.empty());
    for (const NodeRecord& n : engine.nodes) EXPECT_GT(n.x, 200.0f);  // all on the deep island
    EXPECT_EQ(engine.nextLoopId, 2);

    engine.islands.pop_back();
    engine.seedInitialTopology(params, 400, 300, true);
    EXPECT_TRUE(engine.nodes.empty());

    // An island with a contour of its own follows it, however shallow.
    params.seedTopology = 1;
    engine.islands.front().contour = test::circlePoints(90, 90, 20, 12);
    engine.seedInitialTopology(params, 400, 300, true);
    EXPECT_EQ(engine.nodes.size(), 12u);
}

class DynamicSeedingTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
    void SetUp() override {
        params.seedTopology = 2;
        engine.islands = {squareIsland(100, 100, 60, 30)};
    }
};

TEST_F(DynamicSeedingTest, SpawnsIntoAnEmptyIslandAndLogs) {
    test::LogCapture log;
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 1);
    EXPECT_FALSE(engine.nodes.empty());
    EXPECT_TRUE(log.contains(
        "[seedDynamicUnpopulatedIslands:"));
    EXPECT_TRUE(log.contains("DynamicIslandSeeding: spawned new loop for newly appeared island id=7 at (130.0, 130.0)"));
    // Now populated: nothing more.
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 0);
}

TEST_F(DynamicSeedingTest, OffOrWithoutIslandsDoesNothing) {
    params.dynamicIslandSeeding = false;
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 0);
    params.dynamicIslandSeeding = true;
    engine.islands.clear();
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 0);
    EXPECT_TRUE(engine.nodes.empty());
}

TEST_F(DynamicSeedingTest, ThinInsideIslandsNeverGetALoop) {
    // max(0.5 × 4 + 6, 3.5) = 8.
    engine.islands[0].maxDepth = 7.99f;
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 0);
    engine.islands[0].maxDepth = 8.0f;
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 1);
}

TEST_F(DynamicSeedingTest, PopulationMarginByMode) {
    // A live node 20 pixels right of the box: outside the Inside margin (6), inside the Outside
    // one (max(6 + 1.5 × 22, 25) = 39).
    test::appendLine(engine.nodes, {{180, 130}, {181, 131}, {182, 130}}, true, 1);
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 1);

    CurlweaveEngine outside;
    outside.islands = engine.islands;
    test::appendLine(outside.nodes, {{180, 130}, {181, 131}, {182, 130}}, true, 1);
    params.domainMode = 2;
    EXPECT_EQ(outside.seedDynamicUnpopulatedIslands(params, 400, 400), 0);
    // A dead node does not populate.
    for (NodeRecord& n : outside.nodes) n.flags = 0;
    EXPECT_EQ(outside.seedDynamicUnpopulatedIslands(params, 400, 400), 1);
}

TEST_F(DynamicSeedingTest, CountsARefusedSpawn) {
    params.maxNodes = 3;
    EXPECT_EQ(engine.seedDynamicUnpopulatedIslands(params, 400, 400), 1);
    EXPECT_TRUE(engine.nodes.empty());
}

class ProjectionTest : public ::testing::Test {
protected:
    CurlweaveEngine engine;
    EngineParams params;
    NodeRecord at(float x, float y) {
        NodeRecord n{};
        n.x = x;
        n.y = y;
        return n;
    }
};

TEST_F(ProjectionTest, EmptyFieldChangesNothingNotEvenTheBand) {
    NodeRecord n = at(-10.0f, 500.0f);
    engine.projectNodeIntoDomain(n, params, 100, 100, 3.0f, 4);
    EXPECT_EQ(n.x, -10.0f);
    EXPECT_EQ(n.y, 500.0f);
}

TEST_F(ProjectionTest, WithAFieldTheNodeEndsInsideTheBand) {
    test::fillUniformField(engine, 100, 100, 50.0f, 1.0f, 0.0f);
    NodeRecord n = at(-10.0f, 500.0f);
    engine.projectNodeIntoDomain(n, params, 100, 100, 3.0f, 4);  // already deep inside: no step
    EXPECT_EQ(n.x, 2.0f);
    EXPECT_EQ(n.y, 97.0f);
}

TEST_F(ProjectionTest, StepsAlongTheGradientUntilTheTarget) {
    // A wall at x = 50, inside to the right: sd = x − 50, gradient (1, 0).
    scenario::setRectangleDomain(engine, 200, 100, 50, -1000, 5000, 5000);
    NodeRecord n = at(40.0f, 30.0f);
    // d = −10: s = max(0.75 × 13 + 0.2, 1) = 9.95 → x = 49.95; d(50) = 0: s = 2.45 → 52.4;
    // d(52) = 2: s = 1 → 53.4; d(53) = 3 ≥ 3 stops.
    engine.projectNodeIntoDomain(n, params, 200, 100, 3.0f, 10);
    EXPECT_FLOAT_EQ(n.x, 53.4f);
    EXPECT_EQ(n.y, 30.0f);

    NodeRecord limited = at(40.0f, 30.0f);
    engine.projectNodeIntoDomain(limited, params, 200, 100, 3.0f, 1);
    EXPECT_FLOAT_EQ(limited.x, 49.95f);
}

TEST_F(ProjectionTest, NoUsableDirectionStops) {
    test::fillUniformField(engine, 100, 100, -20.0f, 0.005f, 0.005f);
    NodeRecord n = at(30.0f, 30.0f);
    engine.projectNodeIntoDomain(n, params, 100, 100, 3.0f, 4);
    EXPECT_EQ(n.x, 30.0f);
    EXPECT_EQ(n.y, 30.0f);
}

TEST_F(ProjectionTest, DeepOutsideHeadsForTheReferencePoint) {
    // The gradient points left, away from the reference point on the right.
    test::fillUniformField(engine, 100, 100, -20.0f, -1.0f, 0.0f);
    NodeRecord n = at(30.0f, 30.0f);
    engine.projectNodeIntoDomain(n, params, 100, 100, 3.0f, 1, std::make_pair(60.0f, 70.0f));
    // u = (30, 40) / 50; step s = 0.75 × 23 + 0.2 = 17.45.
    EXPECT_FLOAT_EQ(n.x, 30.0f + 17.45f * 0.6f);
    EXPECT_FLOAT_EQ(n.y, 30.0f + 17.45f * 0.8f);

    // Not deep outside (d ≥ −5): the gradient is kept even though it leads away.
    test::fillUniformField(engine, 100, 100, -4.0f, -1.0f, 0.0f);
    NodeRecord shallow = at(30.0f, 30.0f);
    engine.projectNodeIntoDomain(shallow, params, 100, 100, 3.0f, 1, std::make_pair(60.0f, 70.0f));
    EXPECT_FLOAT_EQ(shallow.x, 30.0f - (0.75f * 7.0f + 0.2f));
}

}  // namespace
}  // namespace curlweave
