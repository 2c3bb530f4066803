// The driver keeps the unpacked collider, the distance field and the islands when the collider
// pixels and the field parameters are unchanged. After every evaluation they must equal an
// unpack and a rebuild from scratch, whatever changed in between.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/alpha_domain.h"
#include "engine/curlweave_engine.h"
#include "engine/frame_test_support.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "fields/layer_unpack.h"

namespace curlweave {
namespace {

// Runs one engine through a list of scene changes and, after each evaluated frame, compares its
// collider pixels, distance field and islands with values computed from scratch. A single Scene is
// shared by all steps and each change edits it in place, so a step runs on top of everything the
// earlier ones left behind. The expected values come from the same unpack, domain, field and
// interference functions, called in a fixed order on empty vectors. Comparison is by bytes,
// without tolerance.
constexpr int kW = 160;
constexpr int kH = 120;

// Order matters: island i is compared with island i, so the same islands listed differently count
// as a mismatch.
bool sameIslands(const std::vector<IslandInfo>& a, const std::vector<IslandInfo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const IslandInfo& x = a[i];
        const IslandInfo& y = b[i];
        // The memcmp covers nine consecutive floats starting at centroidX, so it relies on the
        // layout of IslandInfo. Inserting, removing or reordering a member in that run means
        // revisiting the 9. Being bytewise, it tells 0.0 from -0.0 and accepts a NaN with
        // identical bits.
        const bool same = x.id == y.id && x.pixelCount == y.pixelCount &&
                          std::memcmp(&x.centroidX, &y.centroidX, sizeof(float) * 9) == 0 && x.contour == y.contour;
        if (!same) return false;
    }
    return true;
}

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
    // The sizes are compared first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The same picture with each row padded by `pad` bytes, or stored bottom-up.
test::TestLayer relaid(const test::TestLayer& layer, int pad, bool bottomUp) {
    test::TestLayer out = layer;
    // A row is copied at its full stored length, so padding from an earlier call travels along as
    // part of the row and `pad` adds to it.
    const int rowLength = layer.rowBytes;
    out.rowBytes = rowLength + pad;
    // Padding gets 0xEE rather than zero, so reading it as pixels would be likely to show up in
    // the comparison.
    out.bytes.assign(static_cast<size_t>(out.rowBytes) * layer.height, 0xEE);
    for (int y = 0; y < layer.height; ++y) {
        // With a height of 120, row 0 goes to row 119 and row 119 to row 0. Applying this twice
        // restores the order, which is how the "back to top-down" step undoes the one before it.
        const int target = bottomUp ? layer.height - 1 - y : y;
        std::memcpy(out.bytes.data() + static_cast<size_t>(target) * out.rowBytes,
                    layer.bytes.data() + static_cast<size_t>(y) * rowLength, static_cast<size_t>(rowLength));
    }
    return out;
}

// The inputs of one frame, carried from step to step. The layer switches are separate from the
// parameters so that the two can disagree.
struct Scene {
    EngineParams params;
    test::TestLayer source = test::makeGradientLayer(kW, kH, kPixelFormat8);
    test::TestLayer collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 70, 60, 35);
    test::TestLayer interference = test::makeDiscLayer(kW, kH, kPixelFormat8, 90, 50, 20);
    bool bottomUp = false;  // the collider view starts at its last stored row, rowBytes negative
    bool useCollider = true;
    // Independent of params.hasInterference: this one decides whether a layer pointer is passed,
    // the flag decides whether its strength counts.
    bool useInterference = false;
    // Width of the output frame only. The layers stay kW wide when it shrinks.
    int width = kW;

    // The view points into collider.bytes, so it must be taken after a step has replaced or
    // resized that buffer.
    LayerBufferView colliderView() const {
        LayerBufferView v = collider.view();
        if (bottomUp) {
            // Row y is read at data + y * rowBytes. Starting at stored row 119 with a negative
            // stride, y = 119 lands on offset 0, so the whole walk stays inside the buffer.
            v.data = collider.bytes.data() + static_cast<size_t>(collider.height - 1) * collider.rowBytes;
            v.rowBytes = -collider.rowBytes;
        }
        return v;
    }
};

// One edit of the scene, with the text printed when a comparison after it fails.
struct Step {
    const char* what;
    std::function<void(Scene&)> change;
};

// The engine lives across the whole list, because values kept from an earlier frame are what is
// being tested; a new engine per step would have nothing to reuse.
TEST(FieldReuse, KeptColliderAndFieldsAlwaysEqualARebuild) {
    CurlweaveEngine engine;
    Scene scene;
    // The order is part of the test. Unchanged steps give the engine a chance to reuse its values,
    // and the steps between them alter pixels, storage layout or parameters. A step inserted in
    // the middle changes the scene for all that follow.
    const std::vector<Step> steps = {
        {"first frame", [](Scene&) {}},
        {"same again", [](Scene&) {}},
        {"interference on", [](Scene& s) { s.useInterference = s.params.hasInterference = true; }},
        {"interference again", [](Scene&) {}},
        {"interference off", [](Scene& s) { s.useInterference = s.params.hasInterference = false; }},
        {"interference flag without a layer", [](Scene& s) { s.params.hasInterference = true; }},
        {"interference layer without the flag",
         [](Scene& s) { s.params.hasInterference = false, s.useInterference = true; }},
        {"no interference", [](Scene& s) { s.useInterference = false; }},
        {"collider moves", [](Scene& s) { s.collider = test::makeDiscLayer(kW, kH, kPixelFormat8, 72, 60, 35); }},
        {"one byte changes", [](Scene& s) { s.collider.bytes[(60 * kW + 100) * 4] ^= 0x40; }},
        {"same pixels, padded rows", [](Scene& s) { s.collider = relaid(s.collider, 12, false); }},
        {"same pixels, bottom-up", [](Scene& s) { s.collider = relaid(s.collider, 0, true), s.bottomUp = true; }},
        {"back to top-down", [](Scene& s) { s.collider = relaid(s.collider, 0, true), s.bottomUp = false; }},
        {"origin moves", [](Scene& s) { s.collider.originX = 7, s.collider.originY = -5; }},
        {"a byte outside the frame changes", [](Scene& s) { s.collider.bytes[0] ^= 0xFF; }},
        {"a byte inside the frame changes", [](Scene& s) { s.collider.bytes[(20 * kW + 50) * 4] ^= 0xFF; }},
        {"origin back", [](Scene& s) { s.collider.originX = 0, s.collider.originY = 0; }},
        {"16-bit collider",
         [](Scene& s) { s.collider = test::makeDiscLayer(kW, kH, kPixelFormat16, 72, 60, 35); }},
        {"float collider",
         [](Scene& s) { s.collider = test::makeDiscLayer(kW, kH, kPixelFormatFloat, 72, 60, 35); }},
        {"threshold", [](Scene& s) { s.params.alphaThreshold = 0.3f; }},
        {"invert", [](Scene& s) { s.params.invertAlpha = true; }},
        {"invert back", [](Scene& s) { s.params.invertAlpha = false; }},
        {"outside", [](Scene& s) { s.params.domainMode = 2; }},
        {"holes", [](Scene& s) { s.params.allowInternalHoles = true; }},
        {"shell", [](Scene& s) { s.params.outerShellDistance = 20.0f; }},
        {"confine", [](Scene& s) { s.params.confineToComp = false; }},
        {"inside again", [](Scene& s) { s.params.domainMode = 1; }},
        {"wall margin", [](Scene& s) { s.params.wallMargin = 9.0f; }},
        {"near length", [](Scene& s) { s.params.nearl = 6.0f; }},
        {"layer rect",
         [](Scene& s) {
             // These four values change within one step and stay set for the rest of the list.
             s.params.layerWidth = 120;
             s.params.layerHeight = 100;
             s.params.originOffsetX = 10;
             s.params.originOffsetY = 5;
         }},
        {"narrower frame", [](Scene& s) { s.width = kW - 8; }},
        {"render-only change", [](Scene& s) { s.params.lineWidth = 4.0f; }},
        {"no collider: the source stands in", [](Scene& s) { s.useCollider = false; }},
        {"no collider again", [](Scene&) {}},
        {"source changes", [](Scene& s) { s.source.bytes[(30 * kW + 30) * 4 + 1] ^= 0x10; }},
        {"collider with the source's bytes",
         [](Scene& s) { s.collider = s.source, s.useCollider = true, s.bottomUp = false; }},
        // The opaque source as collider: a domain only in Inside mode.
        {"outside with an opaque collider", [](Scene& s) { s.params.domainMode = 2; }},
        {"inside with an opaque collider", [](Scene& s) { s.params.domainMode = 1; }},
        {"inverted opaque collider", [](Scene& s) { s.params.invertAlpha = true; }},
    };

    for (const Step& step : steps) {
        step.change(scene);
        // The index advances even when nothing else changes, so no step asks again for a frame
        // that was already evaluated.
        scene.params.frameIndex += 1;
        test::TestOutput output(scene.width, kH, kPixelFormat8);
        const LayerBufferView src = scene.source.view();
        // Built even when useCollider is false; in that case the engine gets a null pointer and
        // the view goes unused.
        const LayerBufferView col = scene.colliderView();
        const LayerBufferView inter = scene.interference.view();
        const LayerBufferView* interference = scene.useInterference ? &inter : nullptr;
        // ASSERT ends the test here, since comparing the engine's fields after a failed frame
        // would mean nothing.
        ASSERT_TRUE(engine.evaluateFrame(scene.params, src, nullptr, scene.useCollider ? &col : nullptr, output.view,
                                         nullptr, interference));

        const int w = scene.width;
        std::vector<float> collider;
        // Without a collider the expected pixels come from the source, unpacked to the current
        // frame width.
        unpackLayerToRGBA(scene.useCollider ? col : src, w, kH, collider);
        EXPECT_TRUE(sameFloats(collider, engine.colliderRGBA)) << step.what;

        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        // The domain decision reads the unpacked pixels, and the field computation takes its
        // result, so these calls can't be reordered.
        const bool useAlpha = decideAlphaDomain(scene.params, collider, w, kH);
        computeColliderSDFAndIslands(scene.params, collider, w, kH, useAlpha, sdf, islands);
        // This writes into the finished sdf, so it has to follow the field computation. It runs on
        // every step: a missing layer is passed as null and a cleared flag as strength 0, which
        // covers the steps where only one of the two is set.
        packInterferenceFieldIntoSDF(interference, scene.params.hasInterference ? scene.params.interferenceStrength : 0.0f,
                                     w, kH, sdf);
        EXPECT_TRUE(sameFloats(sdf, engine.sdfField)) << step.what;
        EXPECT_TRUE(sameIslands(islands, engine.islands)) << step.what;
    }
}

}  // namespace
}  // namespace curlweave
