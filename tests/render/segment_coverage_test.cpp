// The segment rasteriser's coverage in both modes: capsule shape and caps, the skip threshold,
// the tie rule of replace mode, the ink blend of accumulate mode, and the padded box it never
// leaves.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/segment_raster.h"

namespace curlweave {
namespace {

constexpr int kW = 40;
constexpr int kH = 30;

struct Image {
    std::vector<float> px = std::vector<float>(kW * kH * 4, 0.0f);
    float* at(int x, int y) { return px.data() + (y * kW + x) * 4; }
    float coverage(int x, int y) { return at(x, y)[3]; }
};

TEST(SegmentCoverage, CapsuleProfileInReplaceMode) {
    Image img;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 15, 20, 15, 1.0f, 0.2f, 0.4f, 0.6f, 1.0f, false);
    EXPECT_EQ(img.coverage(15, 15), 1.0f);              // on the axis: clamp(1.5 − 0)
    EXPECT_FLOAT_EQ(img.coverage(15, 16), 0.5f);        // 1 away: 1.5 − 1
    EXPECT_EQ(img.coverage(15, 17), 0.0f);              // 2 away: nothing
    EXPECT_FLOAT_EQ(img.coverage(21, 15), 0.5f);        // round cap beyond the end
    EXPECT_FLOAT_EQ(img.coverage(21, 16), std::clamp(1.5f - std::sqrt(2.0f), 0.0f, 1.0f));
    EXPECT_EQ(img.at(15, 15)[0], 0.2f);
    EXPECT_EQ(img.at(15, 15)[2], 0.6f);
}

TEST(SegmentCoverage, ZeroLengthDrawsADiscAndOpacityScales) {
    Image img;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 20, 15, 20, 15, 2.0f, 1, 1, 1, 0.5f, false);
    EXPECT_FLOAT_EQ(img.coverage(20, 15), 0.5f);
    EXPECT_FLOAT_EQ(img.coverage(22, 15), 0.25f);  // (2.5 − 2) × 0.5
    EXPECT_FLOAT_EQ(img.coverage(18, 15), 0.25f);
    EXPECT_FLOAT_EQ(img.coverage(20, 17), 0.25f);
}

TEST(SegmentCoverage, ReplaceKeepsTheStrongerAndTheFirstOnTies) {
    Image img;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 5, 10, 30, 10, 1.0f, 1, 0, 0, 1.0f, false);
    // The same segment again in green: equal coverage everywhere, red stays.
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 5, 10, 30, 10, 1.0f, 0, 1, 0, 1.0f, false);
    EXPECT_EQ(img.at(15, 10)[0], 1.0f);
    EXPECT_EQ(img.at(15, 11)[0], 1.0f);
    // A wider blue stroke covers the edge pixels more: they turn blue, the axis (already 1) not.
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 5, 10, 30, 10, 2.0f, 0, 0, 1, 1.0f, false);
    EXPECT_EQ(img.at(15, 10)[2], 0.0f);
    EXPECT_EQ(img.at(15, 11)[2], 1.0f);
    EXPECT_EQ(img.coverage(15, 11), 1.0f);
}

TEST(SegmentCoverage, TinyCoverageIsNotWritten) {
    Image img;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 20, 15, 20, 15, 1.0f, 1, 1, 1, 1e-5f, false);
    for (float v : img.px) EXPECT_EQ(v, 0.0f);
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 20, 15, 20, 15, 1.0f, 1, 1, 1, 1e-5f, true);
    for (float v : img.px) EXPECT_EQ(v, 0.0f);
}

TEST(SegmentCoverage, AccumulateInksAndRaisesCoverage) {
    Image img;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 15, 20, 15, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, true);
    // From nothing with full coverage: 72 % of the colour, coverage 0.45.
    EXPECT_FLOAT_EQ(img.at(15, 15)[0], 0.72f);
    EXPECT_FLOAT_EQ(img.at(15, 15)[1], 0.36f);
    EXPECT_FLOAT_EQ(img.coverage(15, 15), 0.45f);
    // A second stamp: coverage max(0.94 a, 0.82 a + 0.45 c²) and colour moving on.
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 15, 20, 15, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(img.coverage(15, 15), 0.82f * 0.45f + 0.45f);
    EXPECT_FLOAT_EQ(img.at(15, 15)[0], 0.72f * 0.28f);
    EXPECT_FLOAT_EQ(img.at(15, 15)[2], 0.72f);
    // A weak stamp on a strong pixel only decays it.
    img.at(30, 5)[3] = 1.0f;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 30, 5, 30, 5, 0.0f, 1, 1, 1, 0.1f, true);
    EXPECT_FLOAT_EQ(img.coverage(30, 5), 0.94f);
}

struct BoxCase {
    float x0, y0, x1, y1, radius;
};

class SegmentBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SegmentBoxTest, OnlyPixelsInsideThePaddedBoxChange) {
    const BoxCase c = GetParam();
    for (bool accumulate : {false, true}) {
        Image img;
        for (size_t i = 3; i < img.px.size(); i += 4) img.px[i] = 0.3f;  // something to decay
        const std::vector<float> before = img.px;
        drawAntiAliasedSegmentToRGBA(img.px, kW, kH, c.x0, c.y0, c.x1, c.y1, c.radius, 1, 1, 1, 1.0f, accumulate);
        const float pad = c.radius + 1.5f;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= std::floor(std::min(c.x0, c.x1) - pad) && x <= std::ceil(std::max(c.x0, c.x1) + pad) &&
                                    y >= std::floor(std::min(c.y0, c.y1) - pad) && y <= std::ceil(std::max(c.y0, c.y1) + pad);
                if (inside) continue;
                for (int ch = 0; ch < 4; ++ch) {
                    ASSERT_EQ(img.px[(y * kW + x) * 4 + ch], before[(y * kW + x) * 4 + ch]) << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, SegmentBoxTest,
                         ::testing::Values(BoxCase{10, 10, 20, 12, 1.0f}, BoxCase{-5, -5, 3, 2, 2.0f},
                                           BoxCase{35, 25, 60, 50, 1.5f}, BoxCase{20, 15, 20, 15, 0.5f},
                                           BoxCase{-1e9f, 15, 1e9f, 15, 1.0f}, BoxCase{100, 100, 200, 200, 3.0f}));

TEST(SegmentCoverage, BadInputDrawsNothing) {
    Image img;
    const float nan = std::nanf("");
    const float inf = INFINITY;
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, nan, 10, 20, 10, 1, 1, 1, 1, 1, false);
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 10, inf, 10, 1, 1, 1, 1, 1, false);
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 10, 20, 10, nan, 1, 1, 1, 1, true);
    drawAntiAliasedSegmentToRGBA(img.px, kW, kH, 10, 10, 20, 10, 1, 1, 1, 1, nan, false);
    for (float v : img.px) EXPECT_EQ(v, 0.0f);
    // A buffer shorter than the size it claims, and empty sizes.
    std::vector<float> small(10, 0.0f);
    drawAntiAliasedSegmentToRGBA(small, kW, kH, 1, 1, 2, 2, 1, 1, 1, 1, 1, false);
    for (float v : small) EXPECT_EQ(v, 0.0f);
    drawAntiAliasedSegmentToRGBA(img.px, 0, kH, 1, 1, 2, 2, 1, 1, 1, 1, 1, false);
    drawAntiAliasedSegmentToRGBA(img.px, kW, -3, 1, 1, 2, 2, 1, 1, 1, 1, 1, false);
    for (float v : img.px) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace curlweave
