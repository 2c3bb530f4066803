// The even-odd scanline fill of style 2.

#include "render/loop_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel_for.h"
#include "render/effect_render.h"
#include "render/render_scratch.h"
#include "render_test_nodes.h"

namespace curlweave {
namespace {

using test::pixelAt;

constexpr int kW = 50;
constexpr int kH = 50;

std::vector<float> fill(const std::vector<NodeRecord>& nodes, const EngineParams& params = {},
                        const std::vector<float>& source = {}) {
    std::vector<float> effect(static_cast<size_t>(kW * kH * 4), 0.0f);
    fillClosedLoops(params, nodes, source, kW, kH, effect);
    return effect;
}

bool filled(const std::vector<float>& img, int x, int y) { return pixelAt(img, kW, x, y)[3] == 1.0f; }

// The filled pixels as text rows, '#' filled, '.' not, for readable failures.
std::string mask(const std::vector<float>& img, int x0, int y0, int x1, int y1) {
    std::string out;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) out += filled(img, x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

test::Points square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(LoopFill, AxisAlignedSquareFillsHalfOpenRowsAndClosedColumns) {
    // Rows 10..19 (the bottom edge's row is outside the half-open interval), columns 10..20;
    // the horizontal links add no crossing.
    const std::vector<float> img = fill(test::makeLine(square(10.0f, 10.0f, 20.0f, 20.0f), true));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool inside = y >= 10 && y <= 19 && x >= 10 && x <= 20;
            ASSERT_EQ(filled(img, x, y), inside) << x << "," << y << "\n" << mask(img, 8, 8, 22, 22);
        }
    }
    const EngineParams p;
    EXPECT_EQ(pixelAt(img, kW, 15, 15)[0], p.primaryColor[0]);
}

TEST(LoopFill, OverlappingLoopsLeaveTheOverlapEmpty) {
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, square(5.0f, 5.0f, 25.0f, 25.0f), true);
    test::appendLine(nodes, square(15.5f, 15.5f, 35.5f, 35.5f), true);
    const std::vector<float> img = fill(nodes);
    EXPECT_TRUE(filled(img, 10, 10));
    EXPECT_FALSE(filled(img, 20, 20)) << mask(img, 0, 0, 40, 40);
    EXPECT_TRUE(filled(img, 30, 30));
    EXPECT_TRUE(filled(img, 20, 10));
    EXPECT_FALSE(filled(img, 40, 40));
}

TEST(LoopFill, ALoopGoneRoundTwiceEnclosesNothing) {
    // (Off the pixel centres: a doubled crossing on a centre fills that one column.)
    test::Points twice = square(10.5f, 10.0f, 30.5f, 30.0f);
    const test::Points again = square(10.5f, 10.0f, 30.5f, 30.0f);
    twice.insert(twice.end(), again.begin(), again.end());
    EXPECT_TRUE(test::allZero(fill(test::makeLine(twice, true))));
}

TEST(LoopFill, SelfCrossingLoopFillsBothLobes) {
    // A bow tie: two lobes enclosed once each, meeting at (20, 20).
    const std::vector<float> img =
        fill(test::makeLine({{5.0f, 10.0f}, {35.0f, 30.2f}, {35.0f, 10.0f}, {5.0f, 30.2f}}, true));
    EXPECT_TRUE(filled(img, 8, 20));
    EXPECT_TRUE(filled(img, 32, 20));
    EXPECT_FALSE(filled(img, 20, 12)) << mask(img, 0, 5, 40, 35);
    EXPECT_FALSE(filled(img, 20, 28));
}

TEST(LoopFill, MonotonicVertexOnARowCountsOnce) {
    // The left vertex (10, 20) lies exactly on row 20, where the line passes downwards through
    // it: row 20 gets one crossing there and one on the right edge, so it fills 10..30. Counting
    // the vertex twice would pair it with itself and leave the row almost empty.
    const std::vector<float> img = fill(test::makeLine({{30.0f, 10.0f}, {10.0f, 20.0f}, {30.0f, 30.0f}}, true));
    for (int x = 10; x <= 30; ++x) EXPECT_TRUE(filled(img, x, 20)) << x << "\n" << mask(img, 8, 8, 32, 32);
    EXPECT_FALSE(filled(img, 9, 20));
}

TEST(LoopFill, PeakVertexOnARowFillsOnlyItsColumn) {
    // A peak at (20, 10): both links start on row 10, two crossings at x = 20.
    const std::vector<float> img = fill(test::makeLine({{10.0f, 30.0f}, {20.0f, 10.0f}, {30.0f, 30.0f}}, true));
    EXPECT_TRUE(filled(img, 20, 10));
    EXPECT_FALSE(filled(img, 19, 10));
    EXPECT_FALSE(filled(img, 21, 10));
    EXPECT_FALSE(filled(img, 20, 9));
}

TEST(LoopFill, LoopsPastTheBorderAreClipped) {
    const std::vector<float> img = fill(test::makeLine(square(-20.0f, -5.5f, 10.0f, 70.0f), true));
    for (int y = 0; y < kH; ++y) {
        EXPECT_TRUE(filled(img, 0, y));
        EXPECT_TRUE(filled(img, 10, y));
        EXPECT_FALSE(filled(img, 11, y));
    }
}

TEST(LoopFill, OpenLinesTakePartInTheEvenOddCount) {
    // An open line's links cross rows like any other; the unpaired last crossing of a row is
    // ignored. A single vertical open line gives one crossing per row: nothing is filled.
    EXPECT_TRUE(test::allZero(fill(test::makeLine({{20.0f, 5.0f}, {20.0f, 40.0f}}, false))));
    // Two of them form spans between them.
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, {{10.0f, 5.0f}, {10.0f, 40.0f}}, false);
    test::appendLine(nodes, {{20.0f, 5.0f}, {20.0f, 40.0f}}, false);
    const std::vector<float> img = fill(nodes);
    EXPECT_TRUE(filled(img, 15, 20));
    EXPECT_FALSE(filled(img, 25, 20));
}

TEST(LoopFill, SourceColourInColourModeTwoAndPrimaryWithoutSource) {
    EngineParams p;
    p.colorMode = 2;
    std::vector<float> source(static_cast<size_t>(kW * kH * 4), 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* s = source.data() + (y * kW + x) * 4;
            s[0] = static_cast<float>(x) / kW;
            s[1] = static_cast<float>(y) / kH;
            s[2] = 0.25f;
            s[3] = 0.5f;
        }
    const std::vector<NodeRecord> nodes = test::makeLine(square(10.0f, 10.0f, 30.0f, 30.0f), true);
    const std::vector<float> withSource = fill(nodes, p, source);
    const float* fromSource = pixelAt(withSource, kW, 12, 17);
    EXPECT_FLOAT_EQ(fromSource[0], 12.0f / kW);
    EXPECT_FLOAT_EQ(fromSource[1], 17.0f / kH);
    EXPECT_FLOAT_EQ(fromSource[2], 0.25f);
    EXPECT_FLOAT_EQ(fromSource[3], 1.0f);  // coverage 1, not the source alpha
    const std::vector<float> withoutSource = fill(nodes, p);
    const float* noSource = pixelAt(withoutSource, kW, 12, 17);
    EXPECT_FLOAT_EQ(noSource[0], p.primaryColor[0]);
    p.colorMode = 1;
    EXPECT_FLOAT_EQ(pixelAt(fill(nodes, p, source), kW, 12, 17)[0], p.primaryColor[0]);
}

TEST(LoopFill, StyleTwoStrokesOverTheFillWithTheNodesColours) {
    // Colour mode 2 without a source: the fill is primary, the stroke keeps the node colour, and
    // the style's stroke radius is max(0.35 · lineWidth, 0.75). The fill's full coverage is
    // never exceeded, so the stroke shows only outside it.
    EngineParams p;
    p.renderStyle = 2;
    p.colorMode = 2;
    p.lineWidth = 4.0f;
    p.widthByCurvature = 0.0f;
    p.curveSmoothness = 0.0f;
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, square(10.0f, 10.0f, 30.0f, 30.0f), true, 0.1f, 0.2f, 0.3f);
    std::vector<float> effect;
    std::vector<float> trail;
    int tw = 0;
    int th = 0;
    renderEffectBuffer(p, nodes, {}, kW, kH, tw, th, trail, effect);
    EXPECT_FLOAT_EQ(pixelAt(effect, kW, 20, 20)[0], p.primaryColor[0]);
    EXPECT_FLOAT_EQ(pixelAt(effect, kW, 20, 20)[3], 1.0f);
    EXPECT_FLOAT_EQ(pixelAt(effect, kW, 10, 20)[0], p.primaryColor[0]);  // on the left link, filled
    EXPECT_FLOAT_EQ(pixelAt(effect, kW, 9, 20)[0], 0.1f);                 // stroke only
    EXPECT_NEAR(pixelAt(effect, kW, 9, 20)[3], 1.4f + 0.5f - 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(pixelAt(effect, kW, 8, 20)[3], 0.0f);
}

TEST(LoopFill, ConcurrentFillsOnTwoThreadsMatchSequentialOnes) {
    // Two engines filling at once, each with its own kept crossing lists, must not mix them.
    std::vector<NodeRecord> a = test::makeLine(square(5.0f, 5.0f, 40.0f, 44.0f), true);
    std::vector<NodeRecord> b = test::makeLine({{25.0f, 2.0f}, {47.0f, 47.0f}, {3.0f, 30.0f}}, true);
    const std::vector<float> wantA = fill(a);
    const std::vector<float> wantB = fill(b);
    const auto fillsMatch = [](const std::vector<NodeRecord>& nodes, const std::vector<float>& want) {
        RenderScratch scratch;
        ParallelRunner inlineRunner;
        bool ok = true;
        for (int i = 0; i < 200; ++i) {
            std::vector<float> effect(static_cast<size_t>(kW * kH * 4), 0.0f);
            fillClosedLoops(EngineParams{}, nodes, {}, kW, kH, effect, scratch, inlineRunner, false);
            ok = ok && effect == want;
        }
        return ok;
    };
    bool okA = true;
    bool okB = true;
    std::thread ta([&] { okA = fillsMatch(a, wantA); });
    std::thread tb([&] { okB = fillsMatch(b, wantB); });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

TEST(LoopFill, NonFiniteAndHugeCoordinatesNeitherCrashNorLeakValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, {{nan, 5.0f}, {20.0f, 45.0f}, {1e30f, -1e30f}, {12.0f, nan}}, true);
    test::appendLine(nodes, {{-1e38f, 3.0f}, {1e38f, 40.0f}, {25.0f, 1e38f}}, true);
    const std::vector<float> img = fill(nodes);
    for (size_t i = 0; i < img.size(); i += 4) {
        ASSERT_TRUE(img[i + 3] == 0.0f || img[i + 3] == 1.0f);
        ASSERT_TRUE(std::isfinite(img[i]));
    }
    // A NaN link alone is simply left out.
    std::vector<NodeRecord> square10 = test::makeLine(square(10.0f, 10.0f, 30.0f, 30.0f), true);
    const std::vector<float> want = fill(square10);
    test::appendLine(square10, {{nan, nan}, {nan, 3.0f}}, true);
    EXPECT_EQ(fill(square10), want);
}

}  // namespace
}  // namespace curlweave
