// Ridge shading of the trail (style 3).

#include "render/ridge_shading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render_test_nodes.h"

namespace curlweave {
namespace {

using test::pixelAt;

// The light of a surface with slope (gx, gy), written out from the shading law.
float referenceShade(float gx, float gy) {
    const float len = std::sqrt(gx * gx + gy * gy + 1.0f);
    const float l = std::clamp(0.62f * gx / len + 0.62f * gy / len + 0.48f / len, 0.0f, 1.0f);
    return 0.95f * l + 0.22f + 0.38f * std::pow(l, 6.0f);
}

struct Trail {
    int width, height;
    std::vector<float> data;
    Trail(int w, int h) : width(w), height(h), data(static_cast<size_t>(w * h * 4), 0.0f) {}
    void set(int x, int y, float r, float g, float b, float a) {
        float* p = data.data() + (y * width + x) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    std::vector<float> shade(float strength) const {
        EngineParams p;
        p.ridgeShading = strength;
        std::vector<float> effect(data.size(), 0.0f);
        shadeTrailRidges(p, data, width, height, effect);
        return effect;
    }
};

TEST(RidgeShading, ZeroStrengthKeepsTheTrailColourAndGainsCoverage) {
    Trail trail(4, 3);
    trail.set(1, 1, 0.2f, 0.4f, 0.8f, 0.3f);
    trail.set(2, 1, 0.9f, 0.5f, 0.1f, 0.6f);
    trail.set(3, 2, 0.9f, 0.5f, 0.1f, 1e-4f);  // at the threshold: not shaded
    for (float strength : {0.0f, -1.0f}) {
        const std::vector<float> e = trail.shade(strength);
        EXPECT_FLOAT_EQ(pixelAt(e, 4, 1, 1)[0], 0.2f);
        EXPECT_FLOAT_EQ(pixelAt(e, 4, 1, 1)[2], 0.8f);
        EXPECT_FLOAT_EQ(pixelAt(e, 4, 1, 1)[3], 2.2f * 0.3f);
        EXPECT_FLOAT_EQ(pixelAt(e, 4, 2, 1)[3], 1.0f);  // 1.32 clipped
        EXPECT_EQ(pixelAt(e, 4, 3, 2)[3], 0.0f);
        EXPECT_EQ(pixelAt(e, 4, 0, 0)[3], 0.0f);
    }
}

TEST(RidgeShading, BorderPixelsAreTheirOwnMissingNeighbours) {
    // A 3×3 trail inked only in the left column's middle and the bottom-right corner.
    Trail trail(3, 3);
    trail.set(0, 1, 0.5f, 0.5f, 0.5f, 0.5f);
    trail.set(2, 2, 0.5f, 0.5f, 0.5f, 0.4f);
    const std::vector<float> e = trail.shade(1.0f);
    // (0, 1): left is itself (0.5), right 0: gx = 3.25; above and below are 0: gy = 0.
    EXPECT_NEAR(pixelAt(e, 3, 0, 1)[0], 0.5f * referenceShade(3.25f, 0.0f), 1e-6f);
    // (2, 2): right and below are itself (0.4), left and above 0.
    EXPECT_NEAR(pixelAt(e, 3, 2, 2)[0], 0.5f * referenceShade(-0.4f * 6.5f, -0.4f * 6.5f), 1e-6f);
}

TEST(RidgeShading, HalfStrengthMixesShadeWithOne) {
    Trail trail(3, 1);
    trail.set(1, 0, 0.8f, 0.8f, 0.8f, 0.5f);
    const std::vector<float> e = trail.shade(0.5f);
    const float f = 0.5f * referenceShade(0.0f, 0.0f) + 0.5f;
    EXPECT_NEAR(pixelAt(e, 3, 1, 0)[1], 0.8f * f, 1e-6f);
    // Out of range strength is clamped: 3 shades like 1.
    EXPECT_NEAR(pixelAt(trail.shade(3.0f), 3, 1, 0)[1], 0.8f * referenceShade(0.0f, 0.0f), 1e-6f);
}

TEST(RidgeShading, SlopesFacingTheLowerRightAreLit) {
    // A horizontal ridge (rows 4..6 inked, 5 the crest) and a vertical one: the flank whose
    // surface faces down (+y) and right (+x) is brighter than the opposite flank.
    Trail horizontal(9, 11);
    Trail vertical(11, 9);
    const float profile[] = {0.2f, 0.6f, 1.0f, 0.6f, 0.2f};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 9; ++j) {
            horizontal.set(j, 3 + i, 0.5f, 0.5f, 0.5f, profile[i]);
            vertical.set(3 + i, j, 0.5f, 0.5f, 0.5f, profile[i]);
        }
    }
    const std::vector<float> h = horizontal.shade(1.0f);
    const std::vector<float> v = vertical.shade(1.0f);
    EXPECT_GT(pixelAt(h, 9, 4, 6)[0], pixelAt(h, 9, 4, 4)[0]);   // lower flank over the upper
    EXPECT_GT(pixelAt(v, 11, 6, 4)[0], pixelAt(v, 11, 4, 4)[0]);  // right flank over the left
    // The crest is flat: the light's z share only.
    EXPECT_NEAR(pixelAt(h, 9, 4, 5)[0], 0.5f * referenceShade(0.0f, 0.0f), 1e-6f);
}

TEST(RidgeShading, BrightHighlightsAreClippedToOne) {
    // Slopes (1.3, 1.3) turn the surface almost straight at the light: shade ≈ 1.55.
    Trail trail(3, 3);
    trail.set(1, 1, 0.8f, 0.5f, 0.2f, 0.5f);
    trail.set(0, 1, 0.0f, 0.0f, 0.0f, 0.2f);
    trail.set(1, 0, 0.0f, 0.0f, 0.0f, 0.2f);
    const std::vector<float> e = trail.shade(1.0f);
    const float shade = referenceShade(1.3f, 1.3f);
    ASSERT_GT(shade, 1.5f);
    EXPECT_EQ(pixelAt(e, 3, 1, 1)[0], 1.0f);
    EXPECT_NEAR(pixelAt(e, 3, 1, 1)[1], 0.5f * shade, 1e-5f);
    EXPECT_NEAR(pixelAt(e, 3, 1, 1)[2], 0.2f * shade, 1e-5f);
}

TEST(RidgeShading, TooSmallBuffersAreLeftAlone) {
    EngineParams p;
    std::vector<float> trail(8, 0.5f);
    std::vector<float> effect(16, 0.0f);
    shadeTrailRidges(p, trail, 2, 2, effect);  // trail holds 2 pixels of 4
    EXPECT_TRUE(test::allZero(effect));
}

}  // namespace
}  // namespace curlweave
