// Shapes thinner than a seed loop: a glyph matte that starts as hairlines and grows bold, and a
// logo with specks. No line may start outside them, in either mode, and the lines that grow as
// the glyphs thicken do not cross.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "scenario/collider_scenes.h"
#include "scenario/glyph_mattes.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

// Strokes 1.5 pixels in radius at frame 0, half a pixel more every frame up to 8 (16 thick).
std::vector<float> growingGlyphs(int frame) {
    const float stroke = std::min(1.5f + 0.5f * static_cast<float>(frame), 8.0f);
    return scenario::makeGlyphCollider(kW, kH, 10.0f, 40.0f, 40.0f, stroke);
}

struct Links {
    float x0, y0, x1, y1;
};

// Pairs of links that cross each other, links sharing a node left out.
int crossingLinks(const std::vector<NodeRecord>& nodes) {
    std::vector<Links> links;
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeRecord& a = nodes[i];
        if (!isActive(a) || a.nextNode < 0) continue;
        const NodeRecord& b = nodes[static_cast<size_t>(a.nextNode)];
        links.push_back({a.x, a.y, b.x, b.y});
        ends.emplace_back(static_cast<int32_t>(i), a.nextNode);
    }
    auto side = [](float ax, float ay, float bx, float by, float px, float py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    int count = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        for (size_t j = i + 1; j < links.size(); ++j) {
            if (ends[i].first == ends[j].first || ends[i].first == ends[j].second || ends[i].second == ends[j].first ||
                ends[i].second == ends[j].second) {
                continue;
            }
            const Links& p = links[i];
            const Links& q = links[j];
            const float d1 = side(p.x0, p.y0, p.x1, p.y1, q.x0, q.y0);
            const float d2 = side(p.x0, p.y0, p.x1, p.y1, q.x1, q.y1);
            const float d3 = side(q.x0, q.y0, q.x1, q.y1, p.x0, p.y0);
            const float d4 = side(q.x0, q.y0, q.x1, q.y1, p.x1, p.y1);
            if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0) ++count;
        }
    }
    return count;
}

class ThinShapesTest : public ::testing::TestWithParam<int> {
protected:
    bool temporal() const { return GetParam() == SimulationMode::Advected; }
    // Frame f with the given matte as the collider (no previous-frame collider: these mattes
    // grow in place, they do not move).
    EngineDiagnostics render(int frame, const std::vector<float>& matte) {
        const scenario::HostLayerImage collider = scenario::packRGBAToHostLayer(matte, kW, kH, kPixelFormat8);
        params.frameIndex = frame;
        params.timeSeconds = static_cast<float>(frame) / 24.0f;
        params.simulationMode = GetParam();
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        EngineDiagnostics diag;
        EXPECT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, output.view, &diag, nullptr));
        return diag;
    }
    CurlweaveEngine engine;
    EngineParams params;
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    test::TestOutput output{kW, kH, kPixelFormat8};
};

// While the strokes are too thin for a loop they get none; once bold enough they get lines
// inside them. In the temporal mode those lines grow on without crossing.
TEST_P(ThinShapesTest, AGrowingGlyphMatteKeepsItsLinesInside) {
    for (int f = 0; f <= 16; ++f) {
        const EngineDiagnostics diag = render(f, growingGlyphs(f));
        EXPECT_EQ(diag.outsideNodes, 0) << "frame " << f;
        if (temporal()) {
            EXPECT_EQ(crossingLinks(engine.nodes), 0) << "frame " << f;
        }
        if (f == 16) {
            EXPECT_GT(diag.loops, 1);
        }
    }
}

// The specks get no ring around them; the logo gets its lines.
TEST_P(ThinShapesTest, SpecksGetNoSeedLoop) {
    const std::vector<float> matte = scenario::makeSpeckledLogoCollider(kW, kH);
    const EngineDiagnostics diag = render(0, matte);
    EXPECT_EQ(diag.outsideNodes, 0);
    EXPECT_GT(diag.activeNodes, 0);
    for (const NodeRecord& node : engine.nodes) {
        if (isActive(node)) {
            EXPECT_LT(node.x, 0.56f * kW) << "a node by the specks at " << node.x << ", " << node.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ThinShapesTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "temporal" : "stateless"; });

}  // namespace
}  // namespace curlweave
