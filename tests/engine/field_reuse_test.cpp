// The driver keeps the distance field and islands when the collider pixels and the field
// parameters are unchanged. After every evaluation they must equal a rebuild from scratch.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/alpha_domain.h"
#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"

namespace curlweave {
namespace {

constexpr int kW = 160;
constexpr int kH = 120;

bool sameIslands(const std::vector<IslandInfo>& a, const std::vector<IslandInfo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const IslandInfo& x = a[i];
        const IslandInfo& y = b[i];
        const bool same = x.id == y.id && x.pixelCount == y.pixelCount &&
                          std::memcmp(&x.centroidX, &y.centroidX, sizeof(float) * 9) == 0 && x.contour == y.contour;
        if (!same) return false;
    }
    return true;
}

struct Step {
    const char* what;
    std::function<void(EngineParams&, test::TestLayer&, bool& useInterference, int& width)> change;
};

TEST(FieldReuse, FieldsAlwaysEqualARebuild) {
    CurlweaveEngine engine;
    EngineParams params;
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    test::TestLayer collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 70, 60, 35);
    const test::TestLayer interference = test::makeDiscLayer(kW, kH, kPixelFormat8, 90, 50, 20);
    bool useInterference = false;
    int width = kW;

    const std::vector<Step> steps = {
        {"first frame", [](auto&, auto&, bool&, int&) {}},
        {"same again", [](auto&, auto&, bool&, int&) {}},
        {"interference on", [](EngineParams& p, auto&, bool& i, int&) { i = true; p.hasInterference = true; }},
        {"interference off", [](EngineParams& p, auto&, bool& i, int&) { i = false; p.hasInterference = false; }},
        {"collider moves", [](auto&, test::TestLayer& c, bool&, int&) {
             c = test::makeDiscLayer(kW, kH, kPixelFormat8, 72, 60, 35);
         }},
        {"one pixel changes", [](auto&, test::TestLayer& c, bool&, int&) { c.bytes[(60 * kW + 100) * 4] ^= 0x40; }},
        {"threshold", [](EngineParams& p, auto&, bool&, int&) { p.alphaThreshold = 0.3f; }},
        {"invert", [](EngineParams& p, auto&, bool&, int&) { p.invertAlpha = true; }},
        {"invert back", [](EngineParams& p, auto&, bool&, int&) { p.invertAlpha = false; }},
        {"outside", [](EngineParams& p, auto&, bool&, int&) { p.domainMode = 2; }},
        {"holes", [](EngineParams& p, auto&, bool&, int&) { p.allowInternalHoles = true; }},
        {"shell", [](EngineParams& p, auto&, bool&, int&) { p.outerShellDistance = 20.0f; }},
        {"confine", [](EngineParams& p, auto&, bool&, int&) { p.confineToComp = false; }},
        {"inside again", [](EngineParams& p, auto&, bool&, int&) { p.domainMode = 1; }},
        {"wall margin", [](EngineParams& p, auto&, bool&, int&) { p.wallMargin = 9.0f; }},
        {"near length", [](EngineParams& p, auto&, bool&, int&) { p.nearl = 6.0f; }},
        {"layer rect", [](EngineParams& p, auto&, bool&, int&) {
             p.layerWidth = 120;
             p.layerHeight = 100;
             p.originOffsetX = 10;
             p.originOffsetY = 5;
         }},
        {"narrower frame", [](auto&, auto&, bool&, int& w) { w = kW - 8; }},
        {"render-only change", [](EngineParams& p, auto&, bool&, int&) { p.lineWidth = 4.0f; }},
    };

    for (const Step& step : steps) {
        step.change(params, collider, useInterference, width);
        params.frameIndex += 1;
        test::TestOutput output(width, kH, kPixelFormat8);
        const LayerBufferView src = source.view();
        const LayerBufferView col = collider.view();
        const LayerBufferView inter = interference.view();
        ASSERT_TRUE(engine.evaluateFrame(params, src, nullptr, &col, output.view, nullptr,
                                         useInterference ? &inter : nullptr));

        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        const bool useAlpha = decideAlphaDomain(params, engine.colliderRGBA, width, kH);
        computeColliderSDFAndIslands(params, engine.colliderRGBA, width, kH, useAlpha, sdf, islands);
        packInterferenceFieldIntoSDF(useInterference ? &inter : nullptr,
                                     params.hasInterference ? params.interferenceStrength : 0.0f, width, kH, sdf);
        ASSERT_EQ(sdf.size(), engine.sdfField.size()) << step.what;
        EXPECT_EQ(std::memcmp(sdf.data(), engine.sdfField.data(), sdf.size() * sizeof(float)), 0) << step.what;
        EXPECT_TRUE(sameIslands(islands, engine.islands)) << step.what;
    }
}

}  // namespace
}  // namespace curlweave
