/*
 * Checks how a host layer's brightness and opacity become the interference potential, the fourth
 * float of each pixel in the distance field. Each test packs an RGBA picture into a host layer,
 * passes a view of it with a strength to packInterferenceFieldIntoSDF and reads the field back.
 * Ignored layers must give zero, uniform ones fix the level, and a single pixel and a broad square
 * fix the shape of the blur. The call shares its buffer with the distance data, so the other three
 * channels must come through unchanged.
 */
#include "fields/interference_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "scenario/collider_scenes.h"

namespace curlweave {
namespace {

using scenario::fillRect;
using scenario::HostLayerImage;
using scenario::makeTransparentRGBA;
using scenario::packRGBAToHostLayer;

// A field whose channels all hold distinct, recognisable values.
std::vector<float> filledField(int w, int h) {
    std::vector<float> sdf(static_cast<size_t>(w) * h * 4);
    // The fixed seed makes a failure repeat with the same values. The fourth channel is filled
    // too, so a call that left it alone or added to it would show.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (float& v : sdf) v = value(rng);
    return sdf;
}

std::vector<float> solidColour(int w, int h, float r, float g, float b, float a) {
    std::vector<float> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    return rgba;
}

void expectColourChannelsKept(const std::vector<float>& before, const std::vector<float>& after) {
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        if (i % 4 == 3) continue;
        // Comparing bits is stricter than ==, which would let a change from 0 to -0 pass.
        ASSERT_EQ(std::memcmp(&before[i], &after[i], sizeof(float)), 0) << i;
    }
}

TEST(InterferenceField, OffGivesZeroPotentialAndKeepsTheOtherChannels) {
    const int w = 40, h = 30;
    const HostLayerImage white = packRGBAToHostLayer(solidColour(w, h, 1, 1, 1, 1), w, h, kPixelFormat8);
    LayerBufferView nullData = white.view();
    // Just the pointer is cleared, so the missing data alone has to switch the layer off.
    nullData.data = nullptr;
    const LayerBufferView whiteView = white.view();
    struct Case { const char* name; const LayerBufferView* view; float strength; };
    // Strengths close to zero count as off with either sign, and a NaN or infinite strength must
    // give zeros rather than spread into the field.
    const Case cases[] = {
        {"no layer", nullptr, 0.5f},
        {"null data", &nullData, 0.5f},
        {"strength 0", &whiteView, 0.0f},
        {"strength 5e-5", &whiteView, 0.00005f},
        {"strength -5e-5", &whiteView, -0.00005f},
        {"NaN strength", &whiteView, std::numeric_limits<float>::quiet_NaN()},
        {"infinite strength", &whiteView, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        const std::vector<float> before = filledField(w, h);
        std::vector<float> sdf = before;
        packInterferenceFieldIntoSDF(c.view, c.strength, w, h, sdf);
        expectColourChannelsKept(before, sdf);
        for (size_t i = 3; i < sdf.size(); i += 4) ASSERT_EQ(sdf[i], 0.0f) << c.name;
    }
}

TEST(InterferenceField, UniformLayersGiveTheirLevelEverywhere) {
    // The blur reaches 54 pixels each way, so from every pixel of a 64 × 48 frame it passes an
    // edge. A level that holds everywhere therefore also shows that the frame's edges do not
    // darken it.
    const int w = 64, h = 48;
    const float strength = 0.8f;
    struct Case { const char* name; std::vector<float> rgba; float level; };
    // The level is the brightness, raised to 0.65 if lower, times the opacity: black gives 0.65 ×
    // 1, the grey 0.8 × 0.5 = 0.4. After the strength of 0.8 the field holds 0.52 and 0.32.
    const Case cases[] = {
        {"opaque white", solidColour(w, h, 1, 1, 1, 1), 1.0f},
        {"opaque black", solidColour(w, h, 0, 0, 0, 1), 0.65f},       // the brightness floor
        {"transparent white", solidColour(w, h, 1, 1, 1, 0), 0.0f},
        {"half-transparent grey", solidColour(w, h, 0.8f, 0.8f, 0.8f, 0.5f), 0.4f},
    };
    for (const Case& c : cases) {
        for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
            const HostLayerImage layer = packRGBAToHostLayer(c.rgba, w, h, format);
            const LayerBufferView view = layer.view();
            std::vector<float> sdf = filledField(w, h);
            packInterferenceFieldIntoSDF(&view, strength, w, h, sdf);
            // Eight bits cannot hold an opacity of 0.5: 127/255 or 128/255 shifts the grey's 0.32
            // by about 0.00125, which the wider tolerance admits.
            const float tolerance = format == kPixelFormat8 ? 3e-3f : 2e-5f;
            for (size_t i = 3; i < sdf.size(); i += 4) {
                ASSERT_NEAR(sdf[i], c.level * strength, tolerance) << c.name << " format " << format;
            }
        }
    }
}

// One opaque white pixel spreads over three 37-wide boxes in each direction: 109 pixels across,
// with a peak far below the strength.
TEST(InterferenceField, SinglePixelSpreadsIntoA109PixelBumpWithATinyPeak) {
    // The pixel is at least 120 from every edge, more than the reach of 54, so no edge handling
    // disturbs the bump.
    const int w = 301, h = 241, cx = 150, cy = 120;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, cx, cy, cx + 1, cy + 1);
    const HostLayerImage layer = packRGBAToHostLayer(rgba, w, h, kPixelFormatFloat);
    const LayerBufferView view = layer.view();
    std::vector<float> positive(static_cast<size_t>(w) * h * 4, 0.0f);
    std::vector<float> negative = positive;
    packInterferenceFieldIntoSDF(&view, 1.5f, w, h, positive);
    packInterferenceFieldIntoSDF(&view, -1.5f, w, h, negative);
    auto at = [&](const std::vector<float>& f, int x, int y) { return f[(static_cast<size_t>(y) * w + x) * 4 + 3]; };

    const float peak = at(positive, cx, cy);
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 1.5f / 1000.0f);
    // The discrete triple box at its centre: (3 · 37² + 1) / 4 / 37³ per direction.
    const double centre1d = (3.0 * 37 * 37 + 1) / 4.0 / (37.0 * 37 * 37);
    // Here centre1d is 1027 / 50653, about 0.0203; squared and times 1.5 that makes a peak near
    // 6.2e-4.
    EXPECT_NEAR(peak, 1.5 * centre1d * centre1d, 1e-8);
    for (int x = 0; x < w; ++x) {
        // The last of these rows is the outermost the bump touches, so its two ends are the
        // corners with the smallest weight, about 5.8e-10. The limits of 3e-10 and 5e-11 separate
        // that from rounding.
        for (int y : {cy - 30, cy, cy + 54}) {
            const float v = at(positive, x, y);
            if (std::abs(x - cx) <= 54) {
                EXPECT_GT(v, 3e-10f) << x << "," << y;  // 54 = 3 × 18: the half-width; 1.5 / 37⁶ at the corner
            } else {
                EXPECT_LT(std::fabs(v), 5e-11f) << x << "," << y;  // rounding left by the running sums
            }
            EXPECT_LE(v, peak);
            EXPECT_EQ(at(negative, x, y), -v);  // same shape, opposite sign
        }
    }
    EXPECT_LT(std::fabs(at(positive, cx, cy + 55)), 5e-11f);
    // Symmetric about the pixel.
    EXPECT_NEAR(at(positive, cx - 20, cy + 7), at(positive, cx + 20, cy - 7), 1e-9f);
}

TEST(InterferenceField, BroadFeaturesKeepTheirLevel) {
    const int w = 300, h = 300;
    std::vector<float> rgba = makeTransparentRGBA(w, h);
    fillRect(rgba, w, h, 50, 50, 250, 250);
    const HostLayerImage layer = packRGBAToHostLayer(rgba, w, h, kPixelFormat16);
    const LayerBufferView view = layer.view();
    // Left empty on purpose: the call has to size the field itself.
    std::vector<float> sdf;
    packInterferenceFieldIntoSDF(&view, 1.0f, w, h, sdf);
    ASSERT_EQ(sdf.size(), static_cast<size_t>(w) * h * 4);
    // The centre is about 100 pixels from the square's edges, beyond the blur's reach, so it keeps
    // the full level.
    EXPECT_NEAR(sdf[(150 * w + 150) * 4 + 3], 1.0f, 1e-5f);
    // Column 50 is the first white one. Its own weight comes on top of one half, giving (1 +
    // 0.0203) / 2, about 0.51, hence the tolerance of 0.02.
    EXPECT_NEAR(sdf[(150 * w + 50) * 4 + 3], 0.5f, 0.02f);  // half-way up at the edge
    EXPECT_EQ(sdf[(150 * w + 150) * 4], 0.0f);              // a short field is zero-filled
}

TEST(InterferenceField, DegenerateSizesAreHarmless) {
    const HostLayerImage layer = packRGBAToHostLayer(solidColour(4, 4, 1, 1, 1, 1), 4, 4, kPixelFormat8);
    const LayerBufferView view = layer.view();
    std::vector<float> sdf(8, 3.0f);
    packInterferenceFieldIntoSDF(&view, 1.0f, 0, 4, sdf);
    // The product of -2 and -2 is a plausible 4 pixels, so each size has to be checked by itself.
    packInterferenceFieldIntoSDF(&view, 1.0f, -2, -2, sdf);
    EXPECT_EQ(sdf, std::vector<float>(8, 3.0f));
    // These frames differ in size from the 4 × 4 layer, and each has a side narrower than one
    // 37-wide box.
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {3, 40}}) {
        std::vector<float> field;
        packInterferenceFieldIntoSDF(&view, 1.0f, w, h, field);
        ASSERT_EQ(field.size(), static_cast<size_t>(w) * h * 4);
        for (size_t i = 3; i < field.size(); i += 4) EXPECT_TRUE(std::isfinite(field[i]));
    }
}

}  // namespace
}  // namespace curlweave
