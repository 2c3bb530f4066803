// The stroke: disc at coincident ends, width and colour by bend, curve subdivision, and which
// stroke keeps a pixel that two of them cover.

#include "render/stroke_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/effect_render.h"
#include "render/segment_raster.h"
#include "render_test_nodes.h"

namespace curlweave {
namespace {

using test::pixelAt;

constexpr int kW = 48;
constexpr int kH = 40;

std::vector<float> strokeImage(const EngineParams& params, const std::vector<NodeRecord>& nodes) {
    std::vector<float> effect;
    std::vector<float> trail;
    int tw = 0;
    int th = 0;
    renderEffectBuffer(params, nodes, {}, kW, kH, tw, th, trail, effect);
    return effect;
}

float expectedCoverage(float radius, float dist) { return std::clamp(radius + 0.5f - dist, 0.0f, 1.0f); }

TEST(Stroke, CoincidentEndsDrawADiscNarrowedByTheZeroBend) {
    // Base radius 0.5 · lineWidth; the bend of a zero-length link is 0, so the factor is
    // clamp(1 − 0.3 · widthByCurvature, 0.25, 2.5).
    struct Case {
        float widthByCurvature;
        float factor;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.7f}, Case{-1.0f, 1.3f}}) {
        EngineParams p;
        p.lineWidth = 6.0f;
        p.widthByCurvature = c.widthByCurvature;
        const std::vector<NodeRecord> nodes = test::makeLine({{20.0f, 20.0f}, {20.0f, 20.0f}}, false);
        const std::vector<float> img = strokeImage(p, nodes);
        const float radius = 3.0f * c.factor;
        for (int y = 12; y <= 28; ++y) {
            for (int x = 12; x <= 28; ++x) {
                const float dist = std::hypot(static_cast<float>(x) - 20.0f, static_cast<float>(y) - 20.0f);
                const float want = expectedCoverage(radius, dist);
                ASSERT_NEAR(pixelAt(img, kW, x, y)[3], want > 1e-4f ? want : 0.0f, 1e-5f)
                    << "wbc " << c.widthByCurvature << " at " << x << "," << y;
            }
        }
    }
}

TEST(Stroke, WidthFollowsTheBendAtTheLinkStart) {
    // A right angle at (20, 12): the second link has bend 1 and radius 2 · (1 + wbc · 0.7).
    EngineParams p;
    p.lineWidth = 4.0f;
    p.curveSmoothness = 0.0f;
    const std::vector<NodeRecord> nodes = test::makeLine({{8.0f, 12.0f}, {20.0f, 12.0f}, {20.0f, 30.0f}}, false);
    for (float wbc : {0.0f, 0.5f, 1.0f, -0.5f}) {
        p.widthByCurvature = wbc;
        const std::vector<float> img = strokeImage(p, nodes);
        const float radius = 2.0f * std::clamp(1.0f + wbc * 0.7f, 0.25f, 2.5f);
        for (int d = 1; d <= 4; ++d) {
            EXPECT_NEAR(pixelAt(img, kW, 20 + d, 22)[3], expectedCoverage(radius, static_cast<float>(d)), 1e-5f)
                << "wbc " << wbc << " d " << d;
        }
    }
}

TEST(Stroke, ColourModesAndTheirFallback) {
    // The second link bends by 1 at its start node (age 0.5, colour (0.1, 0.2, 0.3)).
    EngineParams p;
    p.curveSmoothness = 0.0f;
    std::vector<NodeRecord> nodes;
    test::appendLine(nodes, {{8.0f, 12.0f}, {20.0f, 12.0f}, {20.0f, 30.0f}}, false, 0.1f, 0.2f, 0.3f, 0.5f);
    const auto mix = [&](float t) {
        return std::vector<float>{p.primaryColor[0] * (1 - t) + p.secondaryColor[0] * t,
                                  p.primaryColor[1] * (1 - t) + p.secondaryColor[1] * t,
                                  p.primaryColor[2] * (1 - t) + p.secondaryColor[2] * t};
    };
    struct Case {
        int mode;
        std::vector<float> rgb;
    };
    const std::vector<Case> cases = {
        {1, mix(0.6f)}, {2, {0.1f, 0.2f, 0.3f}}, {3, mix(0.55f + 0.45f * 0.5f)}, {0, mix(0.6f)}, {4, mix(0.6f)}};
    for (const Case& c : cases) {
        p.colorMode = c.mode;
        const std::vector<float> img = strokeImage(p, nodes);
        const float* px = pixelAt(img, kW, 20, 24);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.rgb[static_cast<size_t>(k)], 1e-6f) << "mode " << c.mode;
    }
}

TEST(Stroke, CollinearLinksJoinIntoOneCapsule) {
    // No gap and no bead where links meet: the union of the pieces is the capsule of the whole.
    EngineParams p;
    p.lineWidth = 3.0f;
    const std::vector<NodeRecord> nodes =
        test::makeLine({{6.0f, 20.3f}, {13.0f, 20.3f}, {21.5f, 20.3f}, {30.0f, 20.3f}, {41.0f, 20.3f}}, false);
    const std::vector<float> img = strokeImage(p, nodes);
    std::vector<float> reference(img.size(), 0.0f);
    const float radius = 1.5f * (1.0f - 0.3f * p.widthByCurvature);
    drawAntiAliasedSegmentToRGBA(reference, kW, kH, 6.0f, 20.3f, 41.0f, 20.3f, radius, 1, 1, 1, 1, false);
    for (size_t i = 3; i < img.size(); i += 4) ASSERT_NEAR(img[i], reference[i], 1e-5f) << "pixel " << i / 4;
}

// The middle link of a U whose outer links are too short to subdivide; only its own pieces
// depend on the smoothness.
std::vector<NodeRecord> uShape(float middleLength) {
    return test::makeLine(
        {{19.0f, 18.0f}, {20.0f, 20.0f}, {20.0f + middleLength, 20.0f}, {21.0f + middleLength, 18.0f}}, false);
}

TEST(Stroke, SubdivisionNeedsALinkLongerThan2Point5AndSmoothnessAbove0Point1) {
    EngineParams straight;
    straight.curveSmoothness = 0.0f;
    struct Case {
        float length;
        float smoothness;
        bool curved;
    };
    const Case cases[] = {
        {2.5f, 1.0f, false}, {2.5f, 0.75f, false}, {2.6f, 1.0f, true},  {6.0f, 0.1f, false},
        {6.0f, 0.11f, true}, {6.0f, 0.05f, false}, {6.0f, 2.0f, true},
    };
    for (const Case& c : cases) {
        EngineParams p;
        p.curveSmoothness = c.smoothness;
        const std::vector<NodeRecord> nodes = uShape(c.length);
        const bool same = strokeImage(p, nodes) == strokeImage(straight, nodes);
        EXPECT_EQ(same, !c.curved) << "length " << c.length << " smoothness " << c.smoothness;
    }
}

TEST(Stroke, SmoothedCurveBulgesTowardsTheNeighbours) {
    // The arms rise from both ends of the U's bottom, so the smoothed bottom sags below the
    // straight one (by a quarter pixel in the middle).
    EngineParams smooth;
    smooth.curveSmoothness = 1.0f;
    smooth.lineWidth = 1.0f;
    EngineParams straight = smooth;
    straight.curveSmoothness = 0.0f;
    const std::vector<NodeRecord> nodes = uShape(16.0f);
    const float curved = pixelAt(strokeImage(smooth, nodes), kW, 28, 21)[3];
    const float flat = pixelAt(strokeImage(straight, nodes), kW, 28, 21)[3];
    EXPECT_GT(curved, flat);
}

TEST(Stroke, HigherCoverageWinsAndTheEarlierLinkKeepsATie) {
    // A red horizontal and a blue vertical link cross at (20, 20), both covering it fully.
    EngineParams p;
    p.colorMode = 2;
    p.lineWidth = 3.6f;  // radius 1.8
    p.widthByCurvature = 0.0f;
    p.curveSmoothness = 0.0f;
    const auto build = [](bool redFirst) {
        std::vector<NodeRecord> nodes;
        const test::Points horizontal = {{10.0f, 20.0f}, {30.0f, 20.0f}};
        const test::Points vertical = {{20.0f, 10.0f}, {20.0f, 30.0f}};
        if (redFirst) {
            test::appendLine(nodes, horizontal, false, 1.0f, 0.0f, 0.0f);
            test::appendLine(nodes, vertical, false, 0.0f, 0.0f, 1.0f);
        } else {
            test::appendLine(nodes, vertical, false, 0.0f, 0.0f, 1.0f);
            test::appendLine(nodes, horizontal, false, 1.0f, 0.0f, 0.0f);
        }
        return nodes;
    };
    const std::vector<float> redFirst = strokeImage(p, build(true));
    const std::vector<float> blueFirst = strokeImage(p, build(false));
    EXPECT_EQ(pixelAt(redFirst, kW, 20, 20)[0], 1.0f);   // tie: the first drawn keeps it
    EXPECT_EQ(pixelAt(blueFirst, kW, 20, 20)[2], 1.0f);
    // (22, 18) is 2 from both links, coverage 0.3 each: another tie. (22, 19) is nearer the red
    // link: red either way.
    EXPECT_EQ(pixelAt(redFirst, kW, 22, 18)[0], 1.0f);
    EXPECT_EQ(pixelAt(blueFirst, kW, 22, 18)[2], 1.0f);
    EXPECT_EQ(pixelAt(redFirst, kW, 22, 19)[0], 1.0f);
    EXPECT_EQ(pixelAt(blueFirst, kW, 22, 19)[0], 1.0f);
    EXPECT_FLOAT_EQ(pixelAt(blueFirst, kW, 22, 19)[3], 1.0f);
    EXPECT_FLOAT_EQ(pixelAt(blueFirst, kW, 22, 18)[3], expectedCoverage(1.8f, 2.0f));
}

}  // namespace
}  // namespace curlweave
