// The halo (outside mode) around a collider that meets the edge of its layer: with the expand
// buffer around the layer, the shape's contour runs along the layer's edge too, where no halo
// can grow. No line is drawn there.

#include <gtest/gtest.h>

#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "scenario/collider_scenes.h"
#include "scenario/glyph_mattes.h"

namespace curlweave {
namespace {

constexpr int kLayerW = 120;
constexpr int kLayerH = 80;
constexpr int kExpand = 16;  // the expand buffer on every side
constexpr int kW = kLayerW + 2 * kExpand;
constexpr int kH = kLayerH + 2 * kExpand;

// The outside mode over a layer placed in the middle of its expand buffer.
EngineParams haloParams() {
    EngineParams params;
    params.domainMode = DomainMode::Outside;
    params.layerWidth = kLayerW;
    params.layerHeight = kLayerH;
    params.originOffsetX = kExpand;
    params.originOffsetY = kExpand;
    return params;
}

TEST(HaloEdges, NoLineRunsAlongTheLayerEdgeOverTheOpaquePart) {
    // Opaque from column 80 of the layer on, to its top, right and bottom edges.
    const std::vector<float> ramp = scenario::makeAlphaRampCollider(kLayerW, kLayerH, 40.0f, 80.0f);
    const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(ramp, kLayerW, kLayerH, kPixelFormat8);
    const LayerBufferView view = layer.view(kExpand, kExpand);  // the layer is its own collider
    test::TestOutput output(kW, kH, kPixelFormat8);
    CurlweaveEngine engine;
    EngineParams params = haloParams();
    for (int f = 0; f <= 4; ++f) {
        params.frameIndex = f;
        EngineDiagnostics diag;
        ASSERT_TRUE(engine.evaluateFrame(params, view, nullptr, nullptr, output.view, &diag, nullptr));
        ASSERT_GT(diag.activeNodes, 0);
        int misplaced = 0;
        for (const NodeRecord& node : engine.nodes) {
            if (!isActive(node)) continue;
            const int x = static_cast<int>(node.x + 0.5f) - kExpand;
            const int y = static_cast<int>(node.y + 0.5f) - kExpand;
            const bool onLayer = x >= 0 && y >= 0 && x < kLayerW && y < kLayerH;
            // Over the layer's opaque part, or off the layer (beyond the wall of its edge).
            if (!onLayer || ramp[(static_cast<size_t>(y) * kLayerW + static_cast<size_t>(x)) * 4 + 3] >= 0.5f) ++misplaced;
        }
        EXPECT_EQ(misplaced, 0) << "frame " << f << " of " << diag.activeNodes << " nodes";
    }
}

// An inverted glyph matte: with Invert Alpha the pixels beyond the layer count as opaque too,
// so the shape fills the frame but for the glyphs, whose holes it closes. No halo can grow,
// and none is drawn: no loop along the frame's border either.
TEST(HaloEdges, AShapeThatFillsTheFrameGetsNoBorderLine) {
    const std::vector<float> glyphs = scenario::makeGlyphCollider(kLayerW, kLayerH, 10.0f, 20.0f, 30.0f, 5.0f);
    const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(glyphs, kLayerW, kLayerH, kPixelFormat8);
    const LayerBufferView view = layer.view(kExpand, kExpand);
    test::TestOutput output(kW, kH, kPixelFormat8);
    CurlweaveEngine engine;
    EngineParams params = haloParams();
    params.invertAlpha = true;
    for (int f = 0; f <= 2; ++f) {
        params.frameIndex = f;
        EngineDiagnostics diag;
        ASSERT_TRUE(engine.evaluateFrame(params, view, nullptr, nullptr, output.view, &diag, nullptr));
        EXPECT_EQ(diag.islands, 1);
        EXPECT_EQ(engine.nodes.size(), 0u) << f;
        EXPECT_EQ(diag.seededIslands, 0) << f;
    }
}

}  // namespace
}  // namespace curlweave
