#include "fields/collider_sdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "field_test_support.h"
#include "scenario/collider_scenes.h"

namespace curlweave {
namespace {

using scenario::fillRect;
using scenario::makeTransparentRGBA;
using test::computeField;
using test::FieldResult;
using test::unconfinedParams;

std::vector<float> opaque(int w, int h) {
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 0, 0, w, h);
    return rgba;
}

void expectBoundaryFree(const FieldResult& r) {
    ASSERT_EQ(r.sdf.size(), static_cast<size_t>(r.width) * r.height * 4);
    EXPECT_TRUE(r.islands.empty());
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const int left = x, right = r.width - 1 - x, top = y, bottom = r.height - 1 - y;
            const int m = std::min(std::min(left, right), std::min(top, bottom));
            ASSERT_EQ(r.distance(x, y), static_cast<float>(m)) << x << "," << y;
        }
    }
}

TEST(BoundaryFreeField, DistanceToNearestEdgeWithTiesLeftRightTopBottom) {
    EngineParams p;
    std::vector<float> sdf(9 * 7 * 4, 7.0f);  // stale values, including the fourth channel
    std::vector<IslandInfo> islands(3);
    computeColliderSDFAndIslands(p, makeTransparentRGBA(9, 7), 9, 7, false, sdf, islands);
    FieldResult r{9, 7, sdf, islands};
    expectBoundaryFree(r);
    struct Case { int x, y; float gx, gy; };
    const Case cases[] = {
        {0, 0, 1.0f, 0.0f},   // left, top and... all tie: left wins
        {8, 0, -1.0f, 0.0f},  // right and top tie: right wins
        {4, 0, 0.0f, 1.0f},   // top
        {4, 6, 0.0f, -1.0f},  // bottom
        {4, 3, 0.0f, 1.0f},   // top and bottom tie at 3: top wins
        {1, 3, 1.0f, 0.0f},
        {7, 4, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.gx(c.x, c.y), c.gx) << c.x << "," << c.y;
        EXPECT_EQ(r.gy(c.x, c.y), c.gy) << c.x << "," << c.y;
    }
    for (size_t i = 3; i < sdf.size(); i += 4) ASSERT_EQ(sdf[i], 0.0f);
}

// The frame driver's decision picks the field: an opaque collider defines the domain only in
// the inside mode; a transparent one never does.
TEST(ColliderField, OpaqueAndTransparentCollidersInBothModes) {
    const int w = 31, h = 21;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        EngineParams p = unconfinedParams(mode);
        expectBoundaryFree(computeField(p, makeTransparentRGBA(w, h), w, h));
        const FieldResult r = computeField(p, opaque(w, h), w, h);
        if (mode == 2) {
            expectBoundaryFree(r);
            continue;
        }
        // No non-solid pixel seeds the inside distance: only the edges bound the domain.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float edge = static_cast<float>(std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)));
                ASSERT_EQ(r.distance(x, y), edge) << x << "," << y;
            }
        }
        ASSERT_EQ(r.islands.size(), 1u);
        const IslandInfo& island = r.islands[0];
        EXPECT_EQ(island.pixelCount, w * h);
        EXPECT_EQ(island.maxDepth, 1e9f);
        EXPECT_TRUE(island.contour.empty());
        EXPECT_EQ(island.minX, 0.0f);
        EXPECT_EQ(island.maxX, w - 1.0f);
        EXPECT_FLOAT_EQ(island.centroidX, (w - 1) / 2.0f);
        EXPECT_FLOAT_EQ(island.centroidY, (h - 1) / 2.0f);
    }
}

TEST(ColliderField, OpaqueColliderInsideModeIsBoundedByTheLayerRectangle) {
    const int w = 40, h = 30;
    EngineParams p;
    p.confineToComp = true;
    p.originOffsetX = 5;
    p.originOffsetY = 3;
    p.layerWidth = 20;
    p.layerHeight = 12;
    const FieldResult r = computeField(p, opaque(w, h), w, h);
    EXPECT_EQ(r.distance(5, 8), 0.0f);    // layer's left column
    EXPECT_EQ(r.distance(4, 8), -1.0f);   // just left of it
    EXPECT_EQ(r.distance(15, 9), 5.0f);   // middle: 5 rows to the layer's top (3) and bottom (14)
    EXPECT_EQ(r.distance(30, 20), -6.0f); // right of and below the layer: 30 − 24 = 6, 20 − 14 = 6
}

// A hard-edged square [20, 40)² in a 60 × 60 frame.
class SquareColliderTest : public ::testing::Test {
protected:
    static constexpr int kSize = 60;
    std::vector<float> rgba = [] {
        std::vector<float> img = makeTransparentRGBA(kSize, kSize);
        fillRect(img, kSize, kSize, 20, 20, 40, 40);
        return img;
    }();
};

TEST_F(SquareColliderTest, InsideModeHalfPixelEitherSideOfTheEdge) {
    const FieldResult r = computeField(unconfinedParams(1), rgba, kSize, kSize);
    EXPECT_EQ(r.distance(20, 30), 0.5f);
    EXPECT_EQ(r.distance(19, 30), -0.5f);
    EXPECT_EQ(r.distance(25, 30), 5.5f);   // 6 columns to the first non-solid pixel
    EXPECT_EQ(r.distance(10, 30), -9.5f);  // 10 columns to the first solid pixel
    EXPECT_EQ(r.distance(29, 29), 9.5f);   // the deepest pixels
    // Chamfer steps are exact along diagonals: (19, 19) is one diagonal step from (20, 20).
    EXPECT_FLOAT_EQ(r.distance(16, 16), 0.5f - 4.0f * std::sqrt(2.0f));
    // The direction points into the domain and is a unit vector where the field has a slope.
    EXPECT_FLOAT_EQ(r.gx(25, 30), 1.0f);
    EXPECT_FLOAT_EQ(r.gy(25, 30), 0.0f);
    EXPECT_FLOAT_EQ(r.gx(10, 30), 1.0f);   // outside the square, towards it
    EXPECT_FLOAT_EQ(r.gy(30, 35), -1.0f);  // lower half: upwards
    for (int y = 2; y < kSize - 2; ++y) {
        for (int x = 2; x < kSize - 2; ++x) {
            const float len = std::hypot(r.gx(x, y), r.gy(x, y));
            if (len > 0.0f) {
                ASSERT_NEAR(len, 1.0f, 1e-5f) << x << "," << y;
            }
        }
    }
    ASSERT_EQ(r.islands.size(), 1u);
    EXPECT_EQ(r.islands[0].pixelCount, 400);
}

TEST_F(SquareColliderTest, OutsideModeTurnsTheSignAround) {
    const FieldResult r = computeField(unconfinedParams(2), rgba, kSize, kSize);
    EXPECT_EQ(r.distance(20, 30), -0.5f);
    EXPECT_EQ(r.distance(19, 30), 0.5f);
    EXPECT_EQ(r.distance(10, 30), 9.5f);
    EXPECT_FLOAT_EQ(r.gx(10, 30), -1.0f);  // away from the square
}

TEST_F(SquareColliderTest, InvertedAlphaSwapsShapeAndBackground) {
    EngineParams p = unconfinedParams(1);
    p.invertAlpha = true;
    const FieldResult r = computeField(p, rgba, kSize, kSize);
    EXPECT_EQ(r.distance(20, 30), -0.5f);
    EXPECT_EQ(r.distance(10, 30), 9.5f);  // inside distance 10 to the square
}

TEST(ColliderField, ThresholdIsClampedToOnePercentAndNinetyNine) {
    // One row of alphas: 0.005, 0.01, 0.5, 0.995 at columns 2, 3, 4, 5 of a 8 × 5 frame.
    const int w = 8, h = 5;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 0, 0, w, h, 0.0f);
    const float alphas[4] = {0.005f, 0.01f, 0.5f, 0.995f};
    for (int i = 0; i < 4; ++i) fillRect(rgba, w, h, 2 + i, 2, 3 + i, 3, alphas[i]);
    struct Case { float threshold; bool solid[4]; };
    const Case cases[] = {{0.0f, {false, true, true, true}}, {1.0f, {false, false, false, true}}, {0.5f, {false, false, true, true}}};
    for (const Case& c : cases) {
        EngineParams p = unconfinedParams(1);
        p.alphaThreshold = c.threshold;
        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        ColliderFieldScratch scratch;
        ParallelRunner inlineRunner;
        computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands, scratch, inlineRunner);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((scratch.mask[2 * w + 2 + i] & 1) != 0, c.solid[i]) << c.threshold << " column " << 2 + i;
        }
    }
}

TEST(ColliderField, OuterShellBandInTheOutsideMode) {
    // Solid columns 0..39 of a 200 × 41 frame: along row 20 the outside distance of column x is
    // x − 39, exact.
    const int w = 200, h = 41;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 0, 0, 40, h);
    EngineParams p = unconfinedParams(2);
    p.outerShellDistance = 20.0f;
    FieldResult r = computeField(p, rgba, w, h);
    EXPECT_EQ(r.distance(49, 20), 9.5f);  // outside distance 10: min(20 − 9.5, 9.5)
    EXPECT_EQ(r.distance(54, 20), 5.5f);  // outside distance 15: min(20 − 14.5, 14.5)
    float peak = -1e9f;
    for (int x = 0; x < w; ++x) {
        const int outsideDistance = x - 39;
        const bool inBand = outsideDistance >= 1 && outsideDistance <= 20;  // 0.5 < od < 20.5
        EXPECT_EQ(r.distance(x, 20) > 0.0f, inBand) << x;
        peak = std::max(peak, r.distance(x, 20));
    }
    EXPECT_EQ(peak, 9.5f);  // half-way across the band
    EXPECT_EQ(r.distance(49, 20), r.distance(50, 20));

    // No band at 0.5 or less: the whole outside is domain.
    for (float shell : {0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        p.outerShellDistance = shell;
        r = computeField(p, rgba, w, h);
        EXPECT_EQ(r.distance(54, 20), 14.5f) << shell;
        EXPECT_GT(r.distance(150, 20), 0.0f) << shell;
    }
}

TEST(ColliderField, EdgesOfTheOutputAreAlwaysWalls) {
    const int w = 64, h = 48;
    struct Case { const char* name; int mode; float shell; bool holes; std::vector<float> rgba; };
    std::vector<float> cornerBlob = makeTransparentRGBA(w, h);
    scenario::drawDisc(cornerBlob, w, h, 0.0f, 0.0f, 20.0f);
    std::vector<float> leftHalf = makeTransparentRGBA(w, h);
    fillRect(leftHalf, w, h, 0, 0, w / 2, h);
    const std::vector<float> realistic = scenario::makeRealisticCollider(w, h, 0.3f);
    const Case cases[] = {
        {"opaque inside", 1, 0.0f, false, opaque(w, h)},
        {"corner blob inside", 1, 0.0f, false, cornerBlob},
        {"corner blob outside", 2, 0.0f, false, cornerBlob},
        {"half outside band", 2, 30.0f, false, leftHalf},
        {"half inside", 1, 0.0f, false, leftHalf},
        {"realistic outside holes", 2, 0.0f, true, realistic},
        {"transparent outside", 2, 0.0f, false, makeTransparentRGBA(w, h)},
    };
    for (const Case& c : cases) {
        EngineParams p = unconfinedParams(c.mode);
        p.outerShellDistance = c.shell;
        p.allowInternalHoles = c.holes;
        const FieldResult r = computeField(p, c.rgba, w, h);
        for (int x = 0; x < w; ++x) {
            EXPECT_LE(r.distance(x, 0), 0.0f) << c.name << " x=" << x;
            EXPECT_LE(r.distance(x, h - 1), 0.0f) << c.name << " x=" << x;
        }
        for (int y = 0; y < h; ++y) {
            EXPECT_LE(r.distance(0, y), 0.0f) << c.name << " y=" << y;
            EXPECT_LE(r.distance(w - 1, y), 0.0f) << c.name << " y=" << y;
        }
    }
}

TEST(ColliderField, LayerRectangleIsAWallWithConfineToComp) {
    // Outside mode around a small disc; the layer covers [20, 60) × [10, 40) of an 80 × 60 output.
    const int w = 80, h = 60;
    const std::vector<float> rgba = scenario::makeDiscCollider(w, h, 40.0f, 25.0f, 4.0f);
    EngineParams p = unconfinedParams(2);
    p.originOffsetX = 20;
    p.originOffsetY = 10;
    p.layerWidth = 40;
    p.layerHeight = 30;
    const FieldResult free = computeField(p, rgba, w, h);
    p.confineToComp = true;
    const FieldResult confined = computeField(p, rgba, w, h);
    EXPECT_GT(free.distance(19, 25), 0.0f);
    EXPECT_EQ(confined.distance(19, 25), -1.0f);  // one column left of the layer
    EXPECT_EQ(confined.distance(20, 25), 0.0f);   // the layer's first column
    EXPECT_EQ(confined.distance(59, 25), 0.0f);   // its last column
    EXPECT_EQ(confined.distance(30, 10), 0.0f);   // its first row
    EXPECT_EQ(confined.distance(30, 39), 0.0f);   // its last row
    EXPECT_EQ(confined.distance(30, 45), -6.0f);
    EXPECT_EQ(confined.distance(23, 25), 3.0f);   // the layer edge is nearer than the disc
    EXPECT_EQ(confined.distance(40, 31), free.distance(40, 31));  // near the disc, unchanged
    EXPECT_FLOAT_EQ(confined.gx(22, 25), 1.0f);   // away from the layer's left edge

    // Offsets far outside the 32-bit range when summed: every pixel lies outside the layer.
    p.originOffsetX = std::numeric_limits<int>::max() - 5;
    p.layerWidth = std::numeric_limits<int>::max();
    const FieldResult far = computeField(p, rgba, w, h);
    for (int x = 0; x < w; ++x) ASSERT_LT(far.distance(x, 25), 0.0f) << x;
}

TEST(ColliderField, RingInOutsideModeFillsItsHoleUnlessHolesAreAllowed) {
    const int w = 100, h = 100;
    const std::vector<float> rgba = scenario::makeRingCollider(w, h, 50.0f, 50.0f, 30.0f, 15.0f);
    EngineParams p = unconfinedParams(2);
    p.allowInternalHoles = false;
    const FieldResult filled = computeField(p, rgba, w, h);
    EXPECT_LT(filled.distance(50, 50), -20.0f);  // the hole is part of the shape: deep inside it
    EXPECT_LT(filled.distance(60, 50), 0.0f);
    EXPECT_GT(filled.distance(90, 50), 0.0f);
    p.allowInternalHoles = true;
    const FieldResult open = computeField(p, rgba, w, h);
    EXPECT_GT(open.distance(50, 50), 10.0f);  // the hole is domain
    EXPECT_EQ(open.distance(90, 50), filled.distance(90, 50));
}

TEST(ColliderField, DirectionIsStoredUnnormalisedWhereTheFieldIsFlat) {
    const int w = 9, h = 9;
    const FieldResult r = computeField(unconfinedParams(1), opaque(w, h), w, h);
    EXPECT_EQ(r.distance(4, 4), 4.0f);
    EXPECT_EQ(r.gx(4, 4), 0.0f);
    EXPECT_EQ(r.gy(4, 4), 0.0f);
}

TEST(ColliderField, OutOfRangeParametersGiveAFieldWithoutNaN) {
    const int w = 48, h = 36;
    const std::vector<float> rgba = scenario::makeRealisticCollider(w, h, 0.2f);
    struct Case { const char* name; void (*apply)(EngineParams&); };
    const Case cases[] = {
        {"NaN threshold", [](EngineParams& p) { p.alphaThreshold = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite shell", [](EngineParams& p) { p.domainMode = 2; p.outerShellDistance = std::numeric_limits<float>::infinity(); }},
        {"negative layer size", [](EngineParams& p) { p.layerWidth = -50; p.layerHeight = -1; }},
        {"extreme origin", [](EngineParams& p) { p.originOffsetX = std::numeric_limits<int>::min(); p.originOffsetY = std::numeric_limits<int>::max(); }},
        {"unknown domain mode", [](EngineParams& p) { p.domainMode = 7; }},
        {"infinite margin and near length", [](EngineParams& p) { p.wallMargin = std::numeric_limits<float>::infinity(); p.nearl = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases) {
        EngineParams p;
        c.apply(p);
        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands);
        ASSERT_EQ(sdf.size(), static_cast<size_t>(w * h * 4)) << c.name;
        for (size_t i = 0; i < sdf.size(); ++i) ASSERT_FALSE(std::isnan(sdf[i])) << c.name << " at " << i;
        for (const IslandInfo& island : islands) {
            for (const auto& pt : island.contour) ASSERT_TRUE(std::isfinite(pt.first) && std::isfinite(pt.second)) << c.name;
        }
    }
}

TEST(ColliderField, DegenerateInputGivesAnEmptyOrBoundaryFreeField) {
    EngineParams p;
    std::vector<float> sdf(40, 1.0f);
    std::vector<IslandInfo> islands(2);
    computeColliderSDFAndIslands(p, {}, 0, 5, true, sdf, islands);
    EXPECT_TRUE(sdf.empty());
    EXPECT_TRUE(islands.empty());
    computeColliderSDFAndIslands(p, {}, -3, -3, true, sdf, islands);
    EXPECT_TRUE(sdf.empty());

    // A collider image shorter than the frame counts as no collider.
    islands.resize(1);
    const std::vector<float> shortImage(10 * 4, 1.0f);
    computeColliderSDFAndIslands(p, shortImage, 10, 6, true, sdf, islands);
    expectBoundaryFree(FieldResult{10, 6, sdf, islands});

    // Frames of one or two pixels still give a field with walls everywhere.
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {2, 5}}) {
        std::vector<float> rgba = makeTransparentRGBA(w, h);
        fillRect(rgba, w, h, 0, 0, 1, 1);
        computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands);
        ASSERT_EQ(sdf.size(), static_cast<size_t>(w * h * 4));
        for (size_t i = 0; i < sdf.size(); i += 4) {
            EXPECT_LE(sdf[i], 0.0f);
            EXPECT_TRUE(std::isfinite(sdf[i + 1]) && std::isfinite(sdf[i + 2]));
        }
        EXPECT_TRUE(islands.empty());  // narrower or lower than 3 pixels
    }
}

}  // namespace
}  // namespace curlweave
