/*
 * Checks the optical-flow and advection steps against displacements known in advance. A disc drawn
 * at two positions gives a shift, mostly (5, −3), that the flow must recover. The first tests call
 * blendCentroidOpticalFlow directly; the fixture tests let computeOpticalFlow fill
 * engine.flowField from the previous and current collider images, then call advectNodesAndTrail,
 * which reads that field, so the order of the two calls matters. Where an exact displacement is
 * wanted, flowField is written by hand instead. The trail tests add a patterned trail of the
 * frame's size and follow how it is moved and faded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/centroid_flow_blend.h"
#include "engine/curlweave_engine.h"
#include "fields/layer_unpack.h"

namespace curlweave {
namespace {

// Width and height differ, so code that swaps the axes or uses the wrong stride can't pass by
// accident.
constexpr int kW = 64;
constexpr int kH = 48;

// A hard-edged disc of alpha `a` (colour white), so that a translated copy has exactly the
// translated centroid.
std::vector<float> discImage(float cx, float cy, float radius, float a = 1.0f, int w = kW, int h = kH) {
    // Four floats per pixel, row by row. Pixels outside the disc stay at zero in all channels,
    // alpha included.
    std::vector<float> rgba(static_cast<size_t>(w) * h * 4, 0.0f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A whole-pixel shift of the centre selects the same pattern of pixels only while the
            // disc stays clear of the frame's edges; a clipped disc would have another centroid.
            // Radius 9 at (35, 22) covers x 26 to 44 and y 13 to 31, well inside 64 × 48.
            if (std::hypot(x - cx, y - cy) > radius) continue;
            float* p = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
            p[0] = p[1] = p[2] = 1.0f;
            p[3] = a;
        }
    }
    return rgba;
}

// The centre moves from (30, 25) to (35, 22), a shift of (5, −3). A zero vector keeps no share of
// itself, so each pixel takes the whole shift, including those far from the disc.
TEST(CentroidFlow, RigidShiftFillsAnEmptyField) {
    const std::vector<float> prev = discImage(30, 25, 9);
    const std::vector<float> cur = discImage(35, 22, 9);
    std::vector<float> flow(kW * kH * 2, 0.0f);
    blendCentroidOpticalFlow(prev, cur, kW, kH, flow);
    for (size_t i = 0; i < flow.size(); i += 2) {
        ASSERT_NEAR(flow[i], 5.0f, 1e-4f) << i;
        ASSERT_NEAR(flow[i + 1], -3.0f, 1e-4f) << i;
    }
}

// The share kept is min(length × 0.25, 0.7) and the shift fills the rest. The vector (2.8, 0)
// becomes 1.96 + 1.5 = 3.46 in x and −0.9 in y: the share comes from the whole vector's length and
// applies to both components.
TEST(CentroidFlow, DenseVectorsKeepAShareByTheirLength) {
    const std::vector<float> prev = discImage(30, 25, 9);
    const std::vector<float> cur = discImage(35, 22, 9);
    std::vector<float> flow(kW * kH * 2, 0.0f);
    flow[0] = 2.8f;   // |u| × 0.25 = 0.7: keeps 70 %
    flow[2] = 0.4f;   // 0.1: keeps 10 %
    flow[4] = 40.0f;  // capped at 0.7
    blendCentroidOpticalFlow(prev, cur, kW, kH, flow);
    EXPECT_NEAR(flow[0], 2.8f * 0.7f + 5.0f * 0.3f, 1e-4f);
    EXPECT_NEAR(flow[1], -3.0f * 0.3f, 1e-4f);
    EXPECT_NEAR(flow[2], 0.4f * 0.1f + 5.0f * 0.9f, 1e-4f);
    EXPECT_NEAR(flow[4], 40.0f * 0.7f + 5.0f * 0.3f, 1e-3f);
}

struct NoShiftCase {
    const char* name;
    std::vector<float> prev;
    std::vector<float> cur;
};

class CentroidNoShiftTest : public ::testing::TestWithParam<NoShiftCase> {};

TEST_P(CentroidNoShiftTest, LeavesTheFieldAlone) {
    // The starting value is not zero, so clearing the field would be caught as well as blending a
    // shift into it.
    std::vector<float> flow(kW * kH * 2, 0.25f);
    blendCentroidOpticalFlow(GetParam().prev, GetParam().cur, kW, kH, flow);
    for (float v : flow) ASSERT_EQ(v, 0.25f);
}

// FaintAlpha uses the same positions and radius as the test where the shift is accepted, so only
// the alpha of 0.2 can make the difference. In TooLittleMass a disc of radius 2 covers just 13
// pixels. An empty previous image has no centroid to measure from.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentroidNoShiftTest,
    ::testing::Values(
        // Radius 9 → 12.73: the area, and so the mass, doubles.
        NoShiftCase{"MassDoubles", discImage(30, 25, 9), discImage(33, 25, 12.73f)},
        NoShiftCase{"MassHalves", discImage(30, 25, 12.73f), discImage(33, 25, 9)},
        NoShiftCase{"FaintAlpha", discImage(30, 25, 9, 0.2f), discImage(35, 22, 9, 0.2f)},
        NoShiftCase{"TooLittleMass", discImage(30, 25, 2), discImage(35, 22, 2)},
        NoShiftCase{"EmptyPrevious", std::vector<float>(kW * kH * 4, 0.0f), discImage(35, 22, 9)}),
    [](const auto& info) { return std::string(info.param.name); });

// Each call breaks one condition: 100 floats where 12288 are needed, 10 flow values instead of
// 6144, a height of zero, a negative width. All four share one flow buffer, so even a partial
// write by one of them would be seen at the end.
TEST(CentroidFlow, ShortArraysOrEmptyFramesAreIgnored) {
    const std::vector<float> img = discImage(30, 25, 9);
    const std::vector<float> moved = discImage(35, 22, 9);
    std::vector<float> flow(kW * kH * 2, 0.0f);
    blendCentroidOpticalFlow(std::span<const float>(img).first(100), moved, kW, kH, flow);
    blendCentroidOpticalFlow(img, moved, kW, kH, std::span<float>(flow).first(10));
    blendCentroidOpticalFlow(img, moved, kW, 0, flow);
    blendCentroidOpticalFlow(img, moved, -1, kH, flow);
    for (float v : flow) ASSERT_EQ(v, 0.0f);
}

// ---- advection of nodes and trail ------------------------------------------------------

class AdvectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.prevColliderRGBA = discImage(30, 25, 9);
        engine.colliderRGBA = discImage(35, 22, 9);
        // No distance field: projection leaves nodes where the flow put them.
        engine.spawnLoopFromPoints({{20, 20}, {24, 20}, {24, 24}, {20, 24}}, true, params, kW, kH);
        engine.nodes[1].flags = 0;  // a dead node is never moved
        // Taken after node 1 is marked dead, so tests that restore the nodes from this copy bring
        // back its dead state too.
        before = engine.nodes;
    }

    CurlweaveEngine engine;
    EngineParams params;
    std::vector<NodeRecord> before;
};

TEST_F(AdvectionTest, RigidMotionCarriesEveryActiveNode) {
    // Must come before the advection, which takes its displacements from the field filled here.
    engine.computeOpticalFlow(kW, kH);
    ASSERT_EQ(engine.flowField.size(), static_cast<size_t>(kW * kH * 2));
    for (size_t i = 0; i < engine.flowField.size(); i += 2) {
        ASSERT_NEAR(engine.flowField[i], 5.0f, 1e-4f);
        ASSERT_NEAR(engine.flowField[i + 1], -3.0f, 1e-4f);
    }
    engine.advectNodesAndTrail(params, kW, kH, true);
    for (size_t i = 0; i < before.size(); ++i) {
        // Node 1 was made dead in SetUp, so its expected displacement is zero although the flow
        // under it is not.
        const float mx = i == 1 ? 0.0f : 5.0f;
        const float my = i == 1 ? 0.0f : -3.0f;
        EXPECT_NEAR(engine.nodes[i].x, before[i].x + mx, 1e-4f) << i;
        EXPECT_NEAR(engine.nodes[i].y, before[i].y + my, 1e-4f) << i;
    }
}

// Without a dense estimate the engine fills the field with the shift instead of blending it
// into zeros; the bytes must be the same.
TEST_F(AdvectionTest, FlowWithoutGpuEqualsTheBlendIntoZeros) {
    // One plain shift, one fractional shift with a changed radius, one doubled mass, which yields
    // no shift and so a field of zeros, and one disc that stays in place but fades to a tenth of
    // its alpha.
    const std::vector<std::vector<float>> currents = {discImage(35, 22, 9), discImage(33.5f, 27.25f, 9.5f),
                                                      discImage(33, 25, 12.73f), discImage(30, 25, 9, 0.1f)};
    for (const std::vector<float>& current : currents) {
        engine.colliderRGBA = current;
        engine.computeOpticalFlow(kW, kH);
        std::vector<float> plain(kW * kH * 2, 0.0f);
        blendCentroidOpticalFlow(engine.prevColliderRGBA, current, kW, kH, plain);
        ASSERT_EQ(engine.flowField.size(), plain.size());
        // Compares bytes rather than values, so a −0 in place of +0 would also fail.
        EXPECT_EQ(std::memcmp(engine.flowField.data(), plain.data(), plain.size() * sizeof(float)), 0);
    }
}

TEST_F(AdvectionTest, StrengthScalesTheMotionAndIsClamped) {
    engine.computeOpticalFlow(kW, kH);
    for (float strength : {0.5f, 1.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Each strength starts from the same positions; otherwise the displacements of earlier
        // rounds would add up.
        engine.nodes = before;
        params.advectionStrength = strength;
        engine.advectNodesAndTrail(params, kW, kH, true);
        // Strength 1.5 is cut to 1. NaN equals neither constant, so it falls through to 0 here,
        // which matches the engine treating it as no motion. At 0.5 the node moves by (2.5, −1.5).
        const float a = strength == 0.5f ? 0.5f : strength == 1.5f ? 1.0f : 0.0f;
        EXPECT_NEAR(engine.nodes[0].x, before[0].x + 5.0f * a, 1e-4f) << strength;
        EXPECT_NEAR(engine.nodes[0].y, before[0].y - 3.0f * a, 1e-4f) << strength;
    }
}

TEST_F(AdvectionTest, NoFlowFlagOrNoPreviousColliderMovesNothing) {
    engine.computeOpticalFlow(kW, kH);
    // The field holds a real shift at this point, so it is the false flag alone that keeps the
    // nodes still.
    engine.advectNodesAndTrail(params, kW, kH, false);
    EXPECT_EQ(engine.nodes[0].x, before[0].x);

    // A previous collider of another size gives an all-zero field.
    engine.prevColliderRGBA.resize(16);
    // The field still holds the (5, −3) of the first call. Had this call left it there, the
    // advection below would move the nodes by an outdated shift.
    engine.computeOpticalFlow(kW, kH);
    for (float v : engine.flowField) ASSERT_EQ(v, 0.0f);
    engine.advectNodesAndTrail(params, kW, kH, true);
    EXPECT_EQ(engine.nodes[0].x, before[0].x);
}

// The disc pair is the MassDoubles case above, this time through the whole engine. With a zero
// field the positions must come back exactly, hence no tolerance.
TEST_F(AdvectionTest, MassThatDoublesMovesNothing) {
    engine.colliderRGBA = discImage(33, 25, 12.73f);
    engine.computeOpticalFlow(kW, kH);
    engine.advectNodesAndTrail(params, kW, kH, true);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(engine.nodes[i].x, before[i].x);
        EXPECT_EQ(engine.nodes[i].y, before[i].y);
    }
}

// A displacement of 0.3 leaves the age at 0.9, while 0.4 lowers it to 0.4. An age of 0.2 is
// already younger and must not be raised, so the step takes a minimum rather than assigning a
// value.
TEST_F(AdvectionTest, NodesCarriedNoticeablyAreMadeYoung) {
    struct Case {
        float move;
        float age;
        float expected;
    };
    for (const Case& c : {Case{0.3f, 0.9f, 0.9f}, Case{0.4f, 0.9f, 0.4f}, Case{0.4f, 0.2f, 0.2f}}) {
        engine.nodes = before;
        engine.nodes[0].age = c.age;
        // Written directly, without computeOpticalFlow, so that each node moves by exactly c.move
        // along x and nothing along y.
        engine.flowField.assign(kW * kH * 2, 0.0f);
        for (size_t i = 0; i < engine.flowField.size(); i += 2) engine.flowField[i] = c.move;
        engine.advectNodesAndTrail(params, kW, kH, true);
        EXPECT_EQ(engine.nodes[0].age, c.expected) << c.move << " " << c.age;
    }
}

TEST_F(AdvectionTest, TrailOfTheWrongSizeStartsOverInAnyStyle) {
    engine.trailWidth = 10;
    engine.trailHeight = 10;
    // 400 floats fit a 10 × 10 trail, so the buffer agrees with its own stated size and only the
    // comparison with the frame shows that it is stale.
    engine.trail.assign(400, 1.0f);
    engine.advectNodesAndTrail(params, kW, kH, false);
    EXPECT_EQ(engine.trailWidth, kW);
    EXPECT_EQ(engine.trailHeight, kH);
    ASSERT_EQ(engine.trail.size(), static_cast<size_t>(kW * kH * 4));
    for (float v : engine.trail) ASSERT_EQ(v, 0.0f);

    // Right size but short buffer (after a reset): also starts over.
    engine.trail.clear();
    engine.advectNodesAndTrail(params, kW, kH, false);
    EXPECT_EQ(engine.trail.size(), static_cast<size_t>(kW * kH * 4));
}

class TrailAdvectionTest : public AdvectionTest {
protected:
    void SetUp() override {
        AdvectionTest::SetUp();
        // Style 3 has its trail moved and faded, unlike style 1 in the test further down. The
        // sizes set below must match the frame, or the engine would start the trail over and erase
        // the pattern.
        params.renderStyle = 3;
        engine.trailWidth = kW;
        engine.trailHeight = kH;
        engine.trail.resize(kW * kH * 4);
        // The pattern repeats every 97 floats, which fits neither the 4 floats of a pixel nor the
        // 256 of a row, so a read from a neighbouring pixel or row gives other values.
        for (size_t i = 0; i < engine.trail.size(); ++i) engine.trail[i] = static_cast<float>(i % 97) / 97.0f;
        original = engine.trail;
    }
    std::vector<float> original;
};

// The colours must come back unchanged, bit for bit apart from the sign of zero; each fourth float
// is alpha and is multiplied by the persistence.
TEST_F(TrailAdvectionTest, WithoutFlowOnlyTheAlphaFades) {
    params.trailPersistence = 0.5f;
    engine.advectNodesAndTrail(params, kW, kH, false);
    for (size_t i = 0; i < original.size(); ++i) {
        ASSERT_EQ(engine.trail[i], i % 4 == 3 ? original[i] * 0.5f : original[i]) << i;
    }
}

// A persistence of 1 is held to 0.999, so a trail can't stay for ever. Index 3 is the first
// pixel's alpha, 3/97 in the pattern, so the fade is visible there.
TEST_F(TrailAdvectionTest, FullPersistenceStillFades) {
    params.trailPersistence = 1.0f;
    engine.advectNodesAndTrail(params, kW, kH, false);
    EXPECT_EQ(engine.trail[3], original[3] * 0.999f);
}

// The trail is pulled rather than pushed: each pixel looks back against the flow. With a flow of
// (2, −1), pixel (10, 10) takes the old value at (8, 11).
TEST_F(TrailAdvectionTest, FlowMovesTheTrailWithTheCollider) {
    params.trailPersistence = 0.5f;
    engine.flowField.assign(kW * kH * 2, 0.0f);
    for (size_t i = 0; i < engine.flowField.size(); i += 2) {
        engine.flowField[i] = 2.0f;
        engine.flowField[i + 1] = -1.0f;
    }
    engine.advectNodesAndTrail(params, kW, kH, true);
    // Pixel (x, y) now shows what was at (x − 2, y + 1), clamped at the edges.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // At the left edge x = 0 would read column −2 and gets column 0; the bottom row would
            // read row 48 and gets row 47.
            const int sx = std::max(x - 2, 0);
            const int sy = std::min(y + 1, kH - 1);
            const float* got = engine.trail.data() + (static_cast<size_t>(y) * kW + x) * 4;
            const float* old = original.data() + (static_cast<size_t>(sy) * kW + sx) * 4;
            for (int c = 0; c < 3; ++c) ASSERT_FLOAT_EQ(got[c], old[c]) << x << "," << y;
            ASSERT_FLOAT_EQ(got[3], old[3] * 0.5f) << x << "," << y;
        }
    }
}

// The trail pass reads the old trail with its own inlined copy of the bilinear read; on random
// flows (fractional, far off the frame, NaN) and awkward values it must give the bytes of the
// plain sampleRGBABilinear, pixel by pixel.
TEST_F(TrailAdvectionTest, MatchesThePlainBilinearRead) {
    // A fixed seed repeats the same values on each run with a given standard library, so a failing
    // pixel can be looked at again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> shift(-6.0f, 6.0f);
    for (size_t i = 0; i < original.size(); ++i) original[i] = unit(rng);
    // Red of pixel 1 and green of pixel 2. A byte comparison notices if either copy of the read
    // loses the sign of zero or flushes the subnormal.
    original[4] = -0.0f;
    original[9] = 1e-40f;  // subnormal
    params.trailPersistence = 0.9f;
    params.advectionStrength = 0.7f;
    std::vector<float> flow(kW * kH * 2);
    for (float& v : flow) v = shift(rng);
    // An even index is an x component and an odd one a y component, so these spoil one axis each,
    // in pixels 5, 10, 15 and 20. The sample position must be brought into the frame before it
    // serves as an index.
    flow[10] = 1e9f;
    flow[21] = -1e9f;
    flow[30] = std::numeric_limits<float>::quiet_NaN();
    flow[41] = std::numeric_limits<float>::infinity();
    for (bool hasFlow : {false, true}) {
        // The advection overwrites the trail, so each round needs the original again. The flow is
        // set in the round without flow too, where the flag alone must keep it from being used.
        engine.trail = original;
        engine.trailWidth = kW;
        engine.trailHeight = kH;
        engine.flowField = flow;
        engine.advectNodesAndTrail(params, kW, kH, hasFlow);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                // Multiply by the strength first, then subtract, in float. The comparison is on
                // bytes, so another order or a wider type could change the last bit and fail the
                // test.
                const float sx = hasFlow ? static_cast<float>(x) - flow[i * 2] * 0.7f : static_cast<float>(x);
                const float sy = hasFlow ? static_cast<float>(y) - flow[i * 2 + 1] * 0.7f : static_cast<float>(y);
                float expected[4];
                sampleRGBABilinear(original, kW, kH, sx, sy, expected);
                expected[3] = expected[3] * 0.9f;
                ASSERT_EQ(std::memcmp(expected, engine.trail.data() + i * 4, sizeof expected), 0)
                    << "flow " << hasFlow << " at " << x << "," << y;
            }
        }
    }
}

// Style 1 with a trail of the right size: it is neither started over nor faded, so the whole
// buffer stays equal.
TEST_F(TrailAdvectionTest, OtherStylesLeaveTheTrailAlone) {
    params.renderStyle = 1;
    engine.advectNodesAndTrail(params, kW, kH, false);
    EXPECT_EQ(engine.trail, original);
}

// The flag claims a flow while flowField is still empty and there are no nodes, so the call has to
// cope with both and still allocate a trail of 64 × 48 × 4 floats.
TEST(Advection, EmptyEngineOnlyPreparesTheTrail) {
    CurlweaveEngine engine;
    EngineParams params;
    engine.advectNodesAndTrail(params, kW, kH, true);
    EXPECT_TRUE(engine.nodes.empty());
    EXPECT_EQ(engine.trail.size(), static_cast<size_t>(kW * kH * 4));
}

}  // namespace
}  // namespace curlweave
