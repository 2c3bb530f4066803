#include "fields/island_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "field_test_support.h"
#include "fields/collider_sdf.h"
#include "fields/shape_mask.h"
#include "scenario/collider_scenes.h"
#include "support/test_threads.h"

namespace curlweave {
namespace {

using scenario::fillRect;
using scenario::makeTransparentRGBA;
using test::computeField;
using test::FieldResult;
using test::shoelace;
using test::unconfinedParams;

float radiusOf(const std::pair<float, float>& p, float cx, float cy) { return std::hypot(p.first - cx, p.second - cy); }

void expectSameStatistics(const IslandInfo& a, const IslandInfo& b) {
    EXPECT_EQ(a.pixelCount, b.pixelCount);
    EXPECT_EQ(a.centroidX, b.centroidX);
    EXPECT_EQ(a.centroidY, b.centroidY);
    EXPECT_EQ(a.minX, b.minX);
    EXPECT_EQ(a.maxY, b.maxY);
    EXPECT_EQ(a.maxDepth, b.maxDepth);
    EXPECT_EQ(a.deepestX, b.deepestX);
    EXPECT_EQ(a.deepestY, b.deepestY);
}

TEST(IslandSearch, DiscGivesOneIslandWithStatisticsAndAContourInsideTheEdge) {
    const int w = 120, h = 100;
    const float cx = 60.0f, cy = 50.0f, r = 30.0f;
    EngineParams p = unconfinedParams(1);
    p.wallMargin = 6.0f;
    p.nearl = 4.0f;
    const FieldResult f = computeField(p, scenario::makeDiscCollider(w, h, cx, cy, r), w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    const IslandInfo& island = f.islands[0];
    EXPECT_EQ(island.id, 1);
    EXPECT_NEAR(island.pixelCount, 3.14159 * r * r, 40.0);
    EXPECT_NEAR(island.centroidX, cx, 0.01f);
    EXPECT_NEAR(island.centroidY, cy, 0.01f);
    EXPECT_EQ(island.minX, cx - r);
    EXPECT_EQ(island.maxX, cx + r);
    EXPECT_EQ(island.minY, cy - r);
    EXPECT_EQ(island.maxY, cy + r);
    EXPECT_NEAR(island.maxDepth, r, 2.0f);
    EXPECT_LE(std::hypot(island.deepestX - cx, island.deepestY - cy), 2.0f);

    // The contour runs about wallMargin inside the edge, clockwise, points about nearl apart.
    const auto& c = island.contour;
    ASSERT_GE(c.size(), 6u);
    EXPECT_GT(shoelace(c), 0.0);
    for (size_t i = 0; i < c.size(); ++i) {
        const float rad = radiusOf(c[i], cx, cy);
        EXPECT_GT(rad, r - p.wallMargin - 2.5f) << i;
        EXPECT_LT(rad, r - p.wallMargin + 1.0f) << i;
        const auto& next = c[(i + 1) % c.size()];
        const float step = std::hypot(next.first - c[i].first, next.second - c[i].second);
        if (i + 1 < c.size()) {
            EXPECT_GE(step, p.nearl) << i;
        }
        EXPECT_LT(step, 4.5f * p.nearl) << i;
    }
    // The circumference at that radius over the spacing, roughly.
    EXPECT_NEAR(static_cast<double>(c.size()), 2 * 3.14159 * (r - 6.5f) / 4.6, 8.0);
}

TEST(IslandSearch, DeepestPointIsTheFirstMaximumInSearchOrder) {
    // A 20 × 10 rectangle: the inside distance peaks at 5 on rows 14 and 15, columns 14..25.
    // The search starts at the top-left pixel and widens by 4-steps, so (14, 14) comes first.
    const int w = 50, h = 40;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 10, 10, 30, 20);
    const FieldResult f = computeField(unconfinedParams(1), rgba, w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_EQ(f.islands[0].maxDepth, 5.0f);
    EXPECT_EQ(f.islands[0].deepestX, 14.0f);
    EXPECT_EQ(f.islands[0].deepestY, 14.0f);
}

// An island of several measuring stretches (they are 32 768 pixels of search order each), with
// a long ridge of equal depths: its statistics against one plain search over the same mask and
// inside distance, inline and on lent threads.
TEST(IslandSearch, LargeIslandStatisticsEqualOnePlainSearch) {
    const int w = 1040, h = 140;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 7, 9, 1017, 131);         // the deepest rows run some 900 columns
    fillRect(rgba, w, h, 100, 30, 140, 60, 0.0f);  // a hole: the search order bends round it
    const EngineParams p = unconfinedParams(1);
    for (int threads : {1, 7}) {
        test::TestThreads lent(threads);
        ParallelRunner runner;
        if (threads > 1) runner.lend(lent.lent());
        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        ColliderFieldScratch scratch;
        computeColliderSDFAndIslands(p, rgba, w, h, true, sdf, islands, scratch, runner);
        ASSERT_FALSE(islands.empty());

        // Breadth first from the first solid pixel, neighbours right, left, below, above.
        std::vector<uint8_t> seen(static_cast<size_t>(w) * h, 0);
        std::vector<std::pair<int, int>> queue;
        auto solid = [&](int x, int y) { return (scratch.mask[static_cast<size_t>(y) * w + x] & kShapeSolid) != 0; };
        for (int y = 1; y < h - 1 && queue.empty(); ++y) {
            for (int x = 1; x < w - 1 && queue.empty(); ++x) {
                if (solid(x, y)) queue.push_back({x, y});
            }
        }
        ASSERT_FALSE(queue.empty());
        seen[static_cast<size_t>(queue[0].second) * w + queue[0].first] = 1;
        IslandInfo expected;
        double sumX = 0.0, sumY = 0.0;
        expected.minX = expected.minY = 1e9f;
        expected.maxX = expected.maxY = -1e9f;
        expected.maxDepth = -1e9f;
        for (size_t head = 0; head < queue.size(); ++head) {
            const auto [x, y] = queue[head];
            sumX += x;
            sumY += y;
            expected.minX = std::min(expected.minX, static_cast<float>(x));
            expected.maxX = std::max(expected.maxX, static_cast<float>(x));
            expected.minY = std::min(expected.minY, static_cast<float>(y));
            expected.maxY = std::max(expected.maxY, static_cast<float>(y));
            const float depth = scratch.inside[static_cast<size_t>(y) * w + x];
            if (depth > expected.maxDepth) {
                expected.maxDepth = depth;
                expected.deepestX = static_cast<float>(x);
                expected.deepestY = static_cast<float>(y);
            }
            const int nx[4] = {x + 1, x - 1, x, x};
            const int ny[4] = {y, y, y + 1, y - 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h || !solid(nx[k], ny[k])) continue;
                uint8_t& s = seen[static_cast<size_t>(ny[k]) * w + nx[k]];
                if (s == 0) {
                    s = 1;
                    queue.push_back({nx[k], ny[k]});
                }
            }
        }
        ASSERT_GT(queue.size(), 3u * 32768u);
        expected.pixelCount = static_cast<int32_t>(queue.size());
        expected.centroidX = static_cast<float>(sumX / static_cast<double>(queue.size()));
        expected.centroidY = static_cast<float>(sumY / static_cast<double>(queue.size()));
        expectSameStatistics(islands[0], expected);
        EXPECT_EQ(islands[0].maxX, expected.maxX);
        EXPECT_EQ(islands[0].minY, expected.minY);
    }
}

TEST(IslandSearch, ComponentsBelow24PixelsAreDroppedButUseUpAnIdentifier) {
    // A 23-pixel component (6 × 4 less one corner) met first, then a 24-pixel one (6 × 4).
    const int w = 40, h = 30;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 4, 4, 10, 8);
    fillRect(rgba, w, h, 9, 7, 10, 8, 0.0f);
    fillRect(rgba, w, h, 20, 15, 26, 19);
    const FieldResult f = computeField(unconfinedParams(1), rgba, w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_EQ(f.islands[0].pixelCount, 24);
    EXPECT_EQ(f.islands[0].id, 2);
    EXPECT_TRUE(f.islands[0].contour.empty());  // too shallow for the contour mask, kept anyway
    EXPECT_EQ(f.islands[0].minX, 20.0f);

    // Just the 23: nothing.
    fillRect(rgba, w, h, 20, 15, 26, 19, 0.0f);
    EXPECT_TRUE(computeField(unconfinedParams(1), rgba, w, h).islands.empty());
}

TEST(IslandSearch, ThinShapeKeepsItsRecordWithAnEmptyContour) {
    // Two pixels wide: no pixel reaches the contour depth of wallMargin 6 in the inside mode.
    const int w = 150, h = 40;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 20, 19, 120, 21);
    EngineParams p = unconfinedParams(1);
    p.wallMargin = 6.0f;
    FieldResult f = computeField(p, rgba, w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_EQ(f.islands[0].pixelCount, 200);
    EXPECT_TRUE(f.islands[0].contour.empty());
    EXPECT_EQ(f.islands[0].maxDepth, 1.0f);
    // In the outside mode every solid pixel is in the contour mask and the edge is traced.
    f = computeField(unconfinedParams(2), rgba, w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_FALSE(f.islands[0].contour.empty());
}

TEST(IslandSearch, TwoIslandsInTheOrderTheRowScanMeetsThem) {
    const int w = 200, h = 120;
    const FieldResult f = computeField(unconfinedParams(1), scenario::makeTwoIslandsCollider(w, h), w, h);
    ASSERT_EQ(f.islands.size(), 2u);
    // The right disc sits higher, so the scan meets it first.
    EXPECT_GT(f.islands[0].centroidX, f.islands[1].centroidX);
    EXPECT_LT(f.islands[0].minY, f.islands[1].minY);
    EXPECT_EQ(f.islands[0].id, 1);
    EXPECT_EQ(f.islands[1].id, 2);
    for (const IslandInfo& island : f.islands) {
        EXPECT_FALSE(island.contour.empty());
        EXPECT_GT(shoelace(island.contour), 0.0);
    }
}

TEST(IslandSearch, RingGivesOuterContourClockwiseAndInnerCounterClockwise) {
    const int w = 140, h = 120;
    const float cx = 70.0f, cy = 60.0f, outer = 50.0f, inner = 22.0f;
    const std::vector<float> ring = scenario::makeRingCollider(w, h, cx, cy, outer, inner);
    EngineParams inside = unconfinedParams(1);
    EngineParams outsideWithHoles = unconfinedParams(2);
    outsideWithHoles.allowInternalHoles = true;
    struct Case { const char* name; EngineParams params; float outerRadius, innerRadius; };
    const Case cases[] = {
        {"inside", inside, outer - inside.wallMargin, inner + inside.wallMargin},
        {"outside, holes allowed", outsideWithHoles, outer, inner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldResult f = computeField(c.params, ring, w, h);
        ASSERT_EQ(f.islands.size(), 2u);
        expectSameStatistics(f.islands[0], f.islands[1]);
        EXPECT_NE(f.islands[0].id, f.islands[1].id);
        const IslandInfo* outerRecord = &f.islands[0];
        const IslandInfo* innerRecord = &f.islands[1];
        if (radiusOf(outerRecord->contour[0], cx, cy) < radiusOf(innerRecord->contour[0], cx, cy)) {
            std::swap(outerRecord, innerRecord);
        }
        EXPECT_GT(shoelace(outerRecord->contour), 0.0);  // clockwise on screen
        EXPECT_LT(shoelace(innerRecord->contour), 0.0);  // counter-clockwise
        for (const auto& pt : outerRecord->contour) EXPECT_NEAR(radiusOf(pt, cx, cy), c.outerRadius, 2.5f);
        for (const auto& pt : innerRecord->contour) EXPECT_NEAR(radiusOf(pt, cx, cy), c.innerRadius, 2.5f);
    }
}

TEST(IslandSearch, RingInOutsideModeWithoutHolesIsOneFilledIsland) {
    const int w = 140, h = 120;
    const float cx = 70.0f, cy = 60.0f, outer = 50.0f;
    const FieldResult f = computeField(unconfinedParams(2), scenario::makeRingCollider(w, h, cx, cy, outer, 22.0f), w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_NEAR(f.islands[0].pixelCount, 3.14159 * outer * outer, 80.0);  // the hole counts
    EXPECT_GT(shoelace(f.islands[0].contour), 0.0);
    for (const auto& pt : f.islands[0].contour) EXPECT_NEAR(radiusOf(pt, cx, cy), outer, 2.0f);
}

TEST(IslandSearch, ContourMaskSplitIntoTwoGivesTwoRecordsOfOneIsland) {
    // Two discs joined by a 3-pixel bar: one component, but the bar is too thin for the
    // contour mask, so each disc gets its own contour. The next island's id follows both.
    const int w = 220, h = 100;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    scenario::drawDisc(rgba, w, h, 50.0f, 50.0f, 25.0f);
    scenario::drawDisc(rgba, w, h, 130.0f, 50.0f, 25.0f);
    fillRect(rgba, w, h, 70, 49, 110, 52);
    fillRect(rgba, w, h, 180, 30, 200, 70);
    const FieldResult f = computeField(unconfinedParams(1), rgba, w, h);
    ASSERT_EQ(f.islands.size(), 3u);
    expectSameStatistics(f.islands[0], f.islands[1]);
    EXPECT_EQ(f.islands[0].id, 1);
    EXPECT_EQ(f.islands[1].id, 2);
    EXPECT_EQ(f.islands[2].id, 3);
    EXPECT_LT(f.islands[0].contour[0].first, 90.0f);   // the left disc's contour is found first
    EXPECT_GT(f.islands[1].contour[0].first, 90.0f);
    EXPECT_EQ(f.islands[2].minX, 180.0f);
}

TEST(IslandSearch, ShapeTouchingTheBorderCountsItsBorderPixelsButIsTracedInside) {
    const int w = 80, h = 60;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 0, 10, 30, 50);
    const FieldResult f = computeField(unconfinedParams(2), rgba, w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    EXPECT_EQ(f.islands[0].pixelCount, 30 * 40);
    EXPECT_EQ(f.islands[0].minX, 0.0f);
    ASSERT_FALSE(f.islands[0].contour.empty());
    for (const auto& pt : f.islands[0].contour) EXPECT_GE(pt.first, 1.0f);
}

TEST(IslandSearch, NaNMarginAndNearLengthFallBackToTheirFloors) {
    const int w = 120, h = 100;
    EngineParams p = unconfinedParams(1);
    p.wallMargin = std::numeric_limits<float>::quiet_NaN();
    p.nearl = std::numeric_limits<float>::quiet_NaN();
    const FieldResult f = computeField(p, scenario::makeDiscCollider(w, h, 60.0f, 50.0f, 30.0f), w, h);
    ASSERT_EQ(f.islands.size(), 1u);
    const auto& c = f.islands[0].contour;
    ASSERT_GE(c.size(), 6u);
    for (const auto& pt : c) EXPECT_NEAR(radiusOf(pt, 60.0f, 50.0f), 30.0f - 1.5f, 2.0f);  // depth 1.25
    EXPECT_GT(c.size(), 60u);  // spacing 2
}

TEST(ContourFinish, ShortOrOpenWalksAreDiscarded) {
    ContourPoints smoothed, contour;
    // 15 points: too short before smoothing.
    ContourPoints walk;
    for (int i = 0; i < 15; ++i) walk.emplace_back(static_cast<float>(i), 0.0f);
    EXPECT_FALSE(finishClosedWalk(walk, 4.0f, smoothed, contour));
    // A closed square walk of 40 points, spacing 2: kept, the last point not repeating the first.
    walk.clear();
    for (int i = 0; i < 10; ++i) walk.emplace_back(static_cast<float>(i), 0.0f);
    for (int i = 0; i < 10; ++i) walk.emplace_back(10.0f, static_cast<float>(i));
    for (int i = 0; i < 10; ++i) walk.emplace_back(10.0f - i, 10.0f);
    for (int i = 0; i < 10; ++i) walk.emplace_back(0.0f, 10.0f - i);
    ASSERT_TRUE(finishClosedWalk(walk, 2.0f, smoothed, contour));
    EXPECT_GE(contour.size(), 6u);
    const float gap = std::hypot(contour.front().first - contour.back().first, contour.front().second - contour.back().second);
    EXPECT_GE(gap, 1.0f);
    // A spacing so wide that five or fewer points remain: discarded.
    EXPECT_FALSE(finishClosedWalk(walk, 9.0f, smoothed, contour));
    EXPECT_TRUE(contour.empty());
    // A straight walk out and back along itself does not close within 4.5 spacings.
    walk.clear();
    for (int i = 0; i < 60; ++i) walk.emplace_back(static_cast<float>(i), 0.0f);
    EXPECT_FALSE(finishClosedWalk(walk, 2.0f, smoothed, contour));
}

}  // namespace
}  // namespace curlweave
