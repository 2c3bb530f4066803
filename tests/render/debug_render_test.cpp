// The node debug view (style 4): rings, links and dots.

#include "render/debug_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_test_nodes.h"

namespace curlweave {
namespace {

using test::pixelAt;

constexpr int kW = 80;
constexpr int kH = 40;

std::vector<float> debugView(const EngineParams& p, const std::vector<NodeRecord>& nodes) {
    std::vector<float> effect(static_cast<size_t>(kW * kH * 4), 0.0f);
    drawNodeDebugView(p, nodes, kW, kH, effect);
    return effect;
}

TEST(DebugView, RingsOnEveryThirdNodeAndADotOnEveryNode) {
    // Six isolated nodes 12 apart; far length 16 gives rings of radius 8, near length 4 dots of
    // radius 2.2.
    EngineParams p;
    p.farl = 16.0f;
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < 6; ++i) nodes.push_back(test::isolatedNode(10.0f + 12.0f * i, 20.0f));
    const std::vector<float> e = debugView(p, nodes);
    for (int i = 0; i < 6; ++i) {
        const int cx = 10 + 12 * i;
        EXPECT_FLOAT_EQ(pixelAt(e, kW, cx, 20)[3], 1.0f) << i;
        EXPECT_FLOAT_EQ(pixelAt(e, kW, cx, 20)[0], p.primaryColor[0]);
        const float* ring = pixelAt(e, kW, cx, 12);  // 8 above the node
        if (i % 3 == 0) {
            EXPECT_FLOAT_EQ(ring[3], 0.35f) << i;
            EXPECT_FLOAT_EQ(ring[0], p.secondaryColor[0]);
        } else {
            EXPECT_EQ(ring[3], 0.0f) << i;
        }
    }
    // The ring's profile: 1.2 − |dist − R|, clamped and scaled by 0.35.
    EXPECT_NEAR(pixelAt(e, kW, 10, 11)[3], 0.2f * 0.35f, 1e-6f);
    EXPECT_EQ(pixelAt(e, kW, 10, 10)[3], 0.0f);
}

TEST(DebugView, LinksAreThinTranslucentLinesAndDotsStayOnTop) {
    EngineParams p;
    const std::vector<NodeRecord> nodes = test::makeLine({{10.0f, 30.0f}, {60.0f, 30.0f}}, false);
    const std::vector<float> e = debugView(p, nodes);
    EXPECT_FLOAT_EQ(pixelAt(e, kW, 35, 30)[3], 0.75f);   // on the link
    EXPECT_FLOAT_EQ(pixelAt(e, kW, 35, 31)[3], 0.25f * 0.75f);
    EXPECT_FLOAT_EQ(pixelAt(e, kW, 60, 30)[3], 1.0f);    // the end dots, radius 2.2
    EXPECT_FLOAT_EQ(pixelAt(e, kW, 11, 30)[3], 1.0f);
    EXPECT_FLOAT_EQ(pixelAt(e, kW, 12, 30)[3], 0.75f);   // each pixel keeps its highest coverage
    EXPECT_NEAR(pixelAt(e, kW, 12, 31)[3], 2.7f - std::sqrt(5.0f), 1e-6f);
}

TEST(DebugView, RadiiHaveFloors) {
    // Tiny lengths fall back to ring radius 4 and dot radius 1.8; a NaN length does too.
    for (float length : {0.0f, std::nanf("")}) {
        EngineParams p;
        p.farl = length;
        p.nearl = length;
        const std::vector<float> e = debugView(p, {test::isolatedNode(20.0f, 20.0f), test::isolatedNode(60.0f, 20.0f)});
        EXPECT_FLOAT_EQ(pixelAt(e, kW, 20, 16)[3], 0.35f);       // ring at 4
        EXPECT_NEAR(pixelAt(e, kW, 22, 20)[3], 0.3f, 1e-6f);     // dot edge: 1.8 + 0.5 − 2
    }
}

}  // namespace
}  // namespace curlweave
