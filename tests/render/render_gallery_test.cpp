// Pictures for looking at the renderer: one grown pattern in every render style and colour mode,
// each composite mode over a photograph-like source, a magnified stroke, and a contact sheet of
// them all. Written under the test output directory only when CURLWEAVE_RENDER_GALLERY is set
// (growing the pattern takes a few seconds); the committed sheet is
// tests/data/render_contact_sheet.png.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/curlweave_engine.h"
#include "render/composite.h"
#include "render/effect_render.h"
#include "scenario/grown_pattern.h"
#include "support/png_writer.h"

namespace curlweave {
namespace {

constexpr int kW = 640;
constexpr int kH = 360;

// A landscape made of smooth pieces: a sky going from deep blue to a pale horizon, a sun with
// a halo, two ranges of hills and a lake that mirrors the sky; opaque except for a soft hole at
// the top left, so the carve mode shows its alpha.
std::vector<float> photographLikeSource() {
    std::vector<float> img(static_cast<size_t>(kW * kH * 4));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float u = static_cast<float>(x) / kW;
            const float v = static_cast<float>(y) / kH;
            float r = 0.18f + 0.6f * v;
            float g = 0.32f + 0.5f * v;
            float b = 0.62f + 0.25f * v;
            const float sun = std::hypot(u - 0.72f, (v - 0.32f) * 0.56f);
            const float glow = std::exp(-sun * sun * 60.0f);
            r += 0.5f * glow;
            g += 0.4f * glow;
            b += 0.1f * glow;
            if (sun < 0.05f) r = g = 1.0f, b = 0.85f;
            const float far = 0.52f + 0.06f * std::sin(u * 9.0f) + 0.03f * std::sin(u * 23.0f + 1.0f);
            const float near = 0.66f + 0.08f * std::sin(u * 5.0f + 2.0f) + 0.02f * std::sin(u * 31.0f);
            if (v > far) r = 0.30f + 0.2f * v, g = 0.38f + 0.1f * v, b = 0.45f;
            if (v > near) r = 0.16f + 0.3f * (v - near), g = 0.34f + 0.25f * (v - near), b = 0.14f;
            if (v > 0.86f) r = 0.25f + 0.3f * (1.0f - v), g = 0.40f + 0.2f * (1.0f - v), b = 0.62f;  // lake
            const float hole = std::hypot(u - 0.12f, v - 0.18f);
            float* p = img.data() + (static_cast<size_t>(y) * kW + x) * 4;
            p[0] = std::fmin(r, 1.0f);
            p[1] = std::fmin(g, 1.0f);
            p[2] = std::fmin(b, 1.0f);
            p[3] = std::fmin(1.0f, std::fmax(0.0f, (hole - 0.06f) * 12.0f));
        }
    }
    return img;
}

struct Picture {
    std::string name;
    std::vector<uint8_t> rgba;  // kW × kH
};

// The host's A, R, G, B bytes as R, G, B, A for the file.
std::vector<uint8_t> argbToRgba(const std::vector<uint8_t>& argb) {
    std::vector<uint8_t> out(argb.size());
    for (size_t i = 0; i < argb.size(); i += 4) {
        out[i + 0] = argb[i + 1];
        out[i + 1] = argb[i + 2];
        out[i + 2] = argb[i + 3];
        out[i + 3] = argb[i + 0];
    }
    return out;
}

// Composites through the real output stage into an 8-bit host buffer.
std::vector<uint8_t> composite(const EngineParams& params, const std::vector<float>& source,
                               const std::vector<float>& effect) {
    std::vector<uint8_t> argb(static_cast<size_t>(kW * kH * 4));
    const OutputBufferView view{argb.data(), kW, kH, kW * 4, kPixelFormat8};
    compositeAndPackOutput(params, source, effect, kW, kH, view);
    return argbToRgba(argb);
}

// Effects are shown over a dark slate so strokes and ridges read as they would over footage.
std::vector<float> slate() {
    std::vector<float> img(static_cast<size_t>(kW * kH * 4));
    for (size_t i = 0; i < img.size(); i += 4) {
        img[i] = 0.07f;
        img[i + 1] = 0.08f;
        img[i + 2] = 0.10f;
        img[i + 3] = 1.0f;
    }
    return img;
}

// Nearest-neighbour magnification of a part of a picture, to see joins at link ends.
Picture magnify(const Picture& from, int x0, int y0, int factor, const std::string& name) {
    Picture out{name, std::vector<uint8_t>(static_cast<size_t>(kW * kH * 4))};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<size_t>(y) * kW + x) * 4 + c] =
                    from.rgba[(static_cast<size_t>(y0 + y / factor) * kW + (x0 + x / factor)) * 4 + c];
    return out;
}

// Tiles of a quarter of the size, five to a row, with a thin gutter.
std::vector<uint8_t> contactSheet(const std::vector<Picture>& pictures, int& sheetW, int& sheetH) {
    constexpr int kShrink = 4;
    constexpr int kGutter = 4;
    constexpr int kColumns = 5;
    const int tileW = kW / kShrink;
    const int tileH = kH / kShrink;
    const int rows = static_cast<int>((pictures.size() + kColumns - 1) / kColumns);
    sheetW = kColumns * tileW + (kColumns + 1) * kGutter;
    sheetH = rows * tileH + (rows + 1) * kGutter;
    std::vector<uint8_t> sheet(static_cast<size_t>(sheetW * sheetH * 4), 255);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int ox = kGutter + static_cast<int>(i % kColumns) * (tileW + kGutter);
        const int oy = kGutter + static_cast<int>(i / kColumns) * (tileH + kGutter);
        for (int y = 0; y < tileH; ++y) {
            for (int x = 0; x < tileW; ++x) {
                // Box filtered over grey (transparent parts show grey), then quantised: the
                // sheet is for looking, and must stay small.
                int sum[4] = {0, 0, 0, 0};
                for (int dy = 0; dy < kShrink; ++dy) {
                    for (int dx = 0; dx < kShrink; ++dx) {
                        const uint8_t* p =
                            &pictures[i].rgba[(static_cast<size_t>(y * kShrink + dy) * kW + (x * kShrink + dx)) * 4];
                        for (int c = 0; c < 3; ++c) sum[c] += (p[c] * p[3] + 128 * (255 - p[3]) + 127) / 255;
                    }
                }
                uint8_t* out = &sheet[(static_cast<size_t>(oy + y) * sheetW + (ox + x)) * 4];
                for (int c = 0; c < 3; ++c) {
                    const int value = (sum[c] + kShrink * kShrink / 2) / (kShrink * kShrink);
                    out[c] = static_cast<uint8_t>((value & ~15) | 8);
                }
                out[3] = 255;
            }
        }
    }
    return sheet;
}

// Thick rings inked many times and shaded at full strength: the flanks facing the lower right,
// the light's side, come out bright; those facing the upper left dark.
std::vector<uint8_t> ridgeLightingDemo(const std::vector<float>& dark) {
    EngineParams p;
    p.renderStyle = 3;
    p.lineWidth = 9.0f;
    p.ridgeShading = 1.0f;
    p.colorMode = 2;
    std::vector<NodeRecord> nodes;
    for (int ring = 0; ring < 3; ++ring) {
        const int n = 90;
        const int base = static_cast<int>(nodes.size());
        const float cx = 130.0f + ring * 190.0f;
        const float radius = 60.0f + ring * 15.0f;
        for (int i = 0; i < n; ++i) {
            NodeRecord node;
            const float a = 6.2831853f * static_cast<float>(i) / n;
            node.x = cx + radius * std::cos(a);
            node.y = kH * 0.5f + radius * std::sin(a);
            node.r = 0.85f;
            node.g = 0.75f;
            node.b = 0.55f;
            node.prevNode = base + (i + n - 1) % n;
            node.nextNode = base + (i + 1) % n;
            node.flags = Active;
            nodes.push_back(node);
        }
    }
    std::vector<float> trail;
    int tw = 0;
    int th = 0;
    std::vector<float> effect;
    for (int k = 0; k < 40; ++k) renderEffectBuffer(p, nodes, {}, kW, kH, tw, th, trail, effect);
    return composite(EngineParams{}, dark, effect);
}

TEST(RenderGallery, EveryStyleColourAndCompositeMode) {
    if (std::getenv("CURLWEAVE_RENDER_GALLERY") == nullptr) {
        GTEST_SKIP() << "set CURLWEAVE_RENDER_GALLERY=1 to write the render gallery";
    }
    // Grown in the trail style so that the sub-steps lay down the trail the ridges are made of.
    EngineParams params;
    params.simulationMode = 2;
    params.nearl = 3.0f;
    params.renderStyle = 3;
    params.maxNodes = 100000;
    CurlweaveEngine engine;
    scenario::setDiscDomain(engine, kW, kH);
    scenario::growPattern(engine, params, kW, kH, 4000, true);
    engine.compactNodes();
    const std::vector<float> source = photographLikeSource();
    engine.sourceRGBA = source;
    // Node colours picked up from the source, as colour mode 2 shows them.
    for (NodeRecord& n : engine.nodes) {
        const float* p = source.data() + (static_cast<size_t>(n.y + 0.5f) * kW + static_cast<size_t>(n.x + 0.5f)) * 4;
        n.r = p[0];
        n.g = p[1];
        n.b = p[2];
    }
    ASSERT_GT(engine.nodes.size(), 1000u);

    std::vector<Picture> pictures;
    const std::vector<float> dark = slate();
    EngineParams over;
    std::vector<float> strokeEffect;
    for (int style = 1; style <= 4; ++style) {
        for (int colorMode = 1; colorMode <= 3; ++colorMode) {
            EngineParams p = params;
            p.renderStyle = style;
            p.colorMode = colorMode;
            std::vector<float> effect;
            std::vector<float> trail = engine.trail;  // each picture stamps the same trail once
            int tw = engine.trailWidth;
            int th = engine.trailHeight;
            renderEffectBuffer(p, engine.nodes, source, kW, kH, tw, th, trail, effect);
            if (style == 1 && colorMode == 1) strokeEffect = effect;
            pictures.push_back({"style" + std::to_string(style) + "_color" + std::to_string(colorMode),
                                composite(over, dark, effect)});
        }
    }
    pictures.push_back({"source", composite(over, source, std::vector<float>(source.size(), 0.0f))});
    const char* compositeNames[] = {"over", "effect_only", "carve"};
    for (int mode = 1; mode <= 3; ++mode) {
        EngineParams p;
        p.compositeMode = mode;
        p.blendOpacity = 0.9f;
        pictures.push_back({std::string("composite_") + compositeNames[mode - 1], composite(p, source, strokeEffect)});
    }
    pictures.push_back(magnify(pictures[0], kW / 2 - 40, kH / 2 - 22, 8, "stroke_magnified"));
    pictures.push_back(magnify(pictures[6], kW / 2 - 40, kH / 2 - 22, 8, "ridges_magnified"));
    {
        // Width by curvature at full strength: bends thick, straight runs thin.
        EngineParams p = params;
        p.renderStyle = 1;
        p.widthByCurvature = 1.0f;
        p.lineWidth = 3.0f;
        std::vector<float> effect;
        std::vector<float> trail;
        int tw = 0;
        int th = 0;
        renderEffectBuffer(p, engine.nodes, source, kW, kH, tw, th, trail, effect);
        pictures.push_back(magnify({"", composite(over, dark, effect)}, kW / 2 - 80, kH / 2 - 45, 4, "width_by_curvature"));
    }
    pictures.push_back({"ridge_lighting", ridgeLightingDemo(dark)});
    pictures.push_back(magnify(pictures.back(), 60, 150, 4, "ridge_lighting_magnified"));

    for (const Picture& picture : pictures) {
        EXPECT_TRUE(test::writePngRGBA8(test::testOutputPath("gallery_" + picture.name + ".png"), kW, kH, picture.rgba));
    }
    int sheetW = 0;
    int sheetH = 0;
    const std::vector<uint8_t> sheet = contactSheet(pictures, sheetW, sheetH);
    EXPECT_TRUE(test::writePngRGBA8(test::testOutputPath("render_contact_sheet.png"), sheetW, sheetH, sheet));
}

}  // namespace
}  // namespace curlweave
