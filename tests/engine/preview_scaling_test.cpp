// A preview at a fraction of the resolution is the full-resolution picture, scaled: the same
// collider and settings, with every pixel length converted as the host adapter converts it,
// grow a halo of the same size and reach in full-resolution pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "scenario/collider_scenes.h"
#include "scenario/glyph_mattes.h"

namespace curlweave {
namespace {

constexpr int kFullW = 320;
constexpr int kFullH = 200;

// The settings at render resolution `scale`, as the host adapter converts the sliders: pixel
// lengths times the scale, the near length at least 1.5 and the far length at least twice it.
// Near Length 6 stays clear of that bound down to a quarter. A short pre-roll, so that the
// halo is still growing when it is measured.
EngineParams haloParams(float scale) {
    EngineParams p;
    p.downsampleScale = scale;
    p.domainMode = DomainMode::Outside;
    p.wallMargin = 6.0f * scale;
    p.nearl = std::max(6.0f * scale, 1.5f);
    p.farl = std::max(22.0f * scale, 2.0f * p.nearl);
    p.stepSize = 0.35f * scale;
    p.splitRate = 0.03f;
    p.lineWidth = std::max(2.5f * scale, 0.5f);
    p.baseSteps = 12;
    return p;
}

struct Halo {
    int nodes = 0;
    double reach = 0.0;  // full-resolution pixels from the glyphs within which 90 % of the nodes lie
};

// The glyphs' halo after frames 0 .. `frames` played forward at that scale.
Halo growHalo(float scale, int frames) {
    const int w = static_cast<int>(kFullW * scale);
    const int h = static_cast<int>(kFullH * scale);
    const std::vector<float> matte =
        scenario::makeGlyphCollider(w, h, 60.0f * scale, 70.0f * scale, 60.0f * scale, 10.0f * scale);
    const scenario::HostLayerImage collider = scenario::packRGBAToHostLayer(matte, w, h, kPixelFormat8);
    const test::TestLayer source = test::makeGradientLayer(w, h, kPixelFormat8);
    test::TestOutput output(w, h, kPixelFormat8);
    CurlweaveEngine engine;
    EngineParams params = haloParams(scale);
    params.layerWidth = w;
    params.layerHeight = h;
    const LayerBufferView src = source.view();
    const LayerBufferView col = collider.view();
    for (int f = 0; f <= frames; ++f) {
        params.frameIndex = f;
        params.timeSeconds = static_cast<float>(f) / 24.0f;
        EXPECT_TRUE(engine.evaluateFrame(params, src, &col, &col, output.view, nullptr, nullptr));
    }
    // Outside the glyphs the signed distance is the distance from them, less half a pixel.
    std::vector<double> reach;
    for (const NodeRecord& node : engine.nodes) {
        if (!isActive(node)) continue;
        const size_t px = static_cast<size_t>(std::clamp(static_cast<int>(node.x + 0.5f), 0, w - 1));
        const size_t py = static_cast<size_t>(std::clamp(static_cast<int>(node.y + 0.5f), 0, h - 1));
        reach.push_back((static_cast<double>(engine.sdfField[(py * static_cast<size_t>(w) + px) * 4]) + 0.5) / scale);
    }
    Halo halo;
    halo.nodes = static_cast<int>(reach.size());
    if (reach.empty()) return halo;
    std::sort(reach.begin(), reach.end());
    halo.reach = reach[reach.size() * 9 / 10];
    return halo;
}

TEST(PreviewScaling, TheHaloGrowsAsFarAtHalfAndQuarterResolution) {
    const Halo full = growHalo(1.0f, 2);
    ASSERT_GT(full.nodes, 100);
    ASSERT_GT(full.reach, 20.0);
    for (float scale : {0.5f, 0.25f}) {
        const Halo preview = growHalo(scale, 2);
        EXPECT_NEAR(static_cast<double>(preview.nodes) / full.nodes, 1.0, 0.15) << "nodes at scale " << scale;
        EXPECT_NEAR(preview.reach / full.reach, 1.0, 0.15) << "reach at scale " << scale;
    }
}

}  // namespace
}  // namespace curlweave
