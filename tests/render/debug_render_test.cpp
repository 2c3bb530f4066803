// The node debug view (style 4): rings, links and dots.

#include "render/debug_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render/segment_raster_reference.h"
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

// The debug view written out plainly: every ring over its whole box, then links and dots with
// the plain rasteriser.
std::vector<float> referenceDebugView(const EngineParams& p, const std::vector<NodeRecord>& nodes, int w, int h) {
    std::vector<float> img(static_cast<size_t>(w * h * 4), 0.0f);
    const float ringRadius = std::max(0.5f * p.farl, 4.0f);
    const float dotRadius = std::max(0.55f * p.nearl, 1.8f);
    for (size_t i = 0; i < nodes.size(); i += 3) {
        const NodeRecord& n = nodes[i];
        if (!isActive(n)) continue;
        const int y0 = std::max(0, static_cast<int>(n.y - ringRadius - 2.0f));
        const int y1 = std::min(h - 1, static_cast<int>(n.y + ringRadius + 2.0f));
        const int x0 = std::max(0, static_cast<int>(n.x - ringRadius - 2.0f));
        const int x1 = std::min(w - 1, static_cast<int>(n.x + ringRadius + 2.0f));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float rx = static_cast<float>(x) - n.x;
                const float ry = static_cast<float>(y) - n.y;
                const float dist = std::sqrt(rx * rx + ry * ry);
                const float c = std::clamp(1.2f - std::fabs(dist - ringRadius), 0.0f, 1.0f) * 0.35f;
                float* px = img.data() + (static_cast<size_t>(y) * w + x) * 4;
                if (c > 0.0f && c > px[3]) {
                    px[0] = p.secondaryColor[0];
                    px[1] = p.secondaryColor[1];
                    px[2] = p.secondaryColor[2];
                    px[3] = c;
                }
            }
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeRecord& n = nodes[i];
        if (!isActive(n)) continue;
        if (n.nextNode >= 0 && isActive(nodes[static_cast<size_t>(n.nextNode)])) {
            const NodeRecord& m = nodes[static_cast<size_t>(n.nextNode)];
            test::referenceDrawSegment(img, w, h, n.x, n.y, m.x, m.y, 0.75f, p.primaryColor[0], p.primaryColor[1],
                                       p.primaryColor[2], 0.75f, false);
        }
        test::referenceDrawSegment(img, w, h, n.x, n.y, n.x, n.y, dotRadius, p.primaryColor[0], p.primaryColor[1],
                                   p.primaryColor[2], 1.0f, false);
    }
    return img;
}

TEST(DebugView, MatchesThePlainDrawingBitForBit) {
    // Scattered lines over each other and past the borders, rings overlapping in every order.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<NodeRecord> nodes;
    for (int line = 0; line < 12; ++line) {
        test::Points points;
        float x = unit(rng) * 90.0f - 5.0f;
        float y = unit(rng) * 50.0f - 5.0f;
        for (int k = 0; k < 9; ++k) {
            points.push_back({x, y});
            x += (unit(rng) - 0.5f) * 8.0f;
            y += (unit(rng) - 0.5f) * 8.0f;
        }
        test::appendLine(nodes, points, line % 2 == 0);
    }
    for (float farl : {22.0f, 7.0f, 40.0f}) {
        EngineParams p;
        p.farl = farl;
        const std::vector<float> got = debugView(p, nodes);
        const std::vector<float> want = referenceDebugView(p, nodes, kW, kH);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "farl " << farl;
    }
}

}  // namespace
}  // namespace curlweave
