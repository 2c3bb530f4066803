// The optimised rasteriser (tight row spans, vector groups, tile-ordered batches) against the
// plain pixel-by-pixel one it replaced: every case must give the same bits.

#include "render/segment_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/segment_kernel.h"
#include "render/segment_raster_reference.h"

namespace curlweave {
namespace {

// Draws the same strokes with the fast entry points and with referenceDrawSegment into two copies
// of one image, then compares the buffers as raw bits. Seeded generators supply the strokes, and
// the copies usually start from shared random content so that blending and ties meet existing ink.
// Both sides must take the strokes in the same order, because a result depends on what earlier
// strokes left in the pixels. The last two tests use no reference and check that memory outside a
// stroke's reach, or in a short buffer, stays as it was.
struct Image {
    int width, height;
    std::vector<float> data;
    Image(int w, int h) : width(w), height(h), data(static_cast<size_t>(w * h * 4), 0.0f) {}
};

// Index of the first float that differs (bitwise), or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing bytes makes equal NaN patterns match and tells +0 from -0, which == would not do.
    // b must be at least as long as a.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}

// Nine significant digits are enough to restore a float exactly, so a failing stroke can be typed
// back in from the message.
std::string describe(const SegmentStroke& s) {
    char text[200];
    std::snprintf(text, sizeof text, "(%.9g, %.9g)-(%.9g, %.9g) r %.9g a %.9g", s.x0, s.y0, s.x1, s.y1, s.radius,
                  s.alpha);
    return text;
}

// Random segments over and around a w × h image: short pieces like a stroke's, long ones,
// zero-length dots, exact axis-aligned ones, odd radii and opacities.
std::vector<SegmentStroke> randomSegments(std::mt19937& rng, int count, int w, int h) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SegmentStroke> out;
    for (int i = 0; i < count; ++i) {
        SegmentStroke s;
        // Starts reach 8 pixels beyond each side, so clipping is exercised: for w = 61 they run
        // from -8 to 69.
        s.x0 = unit(rng) * (w + 16.0f) - 8.0f;
        s.y0 = unit(rng) * (h + 16.0f) - 8.0f;
        const int kind = static_cast<int>(unit(rng) * 6.0f);
        // Largest offset per axis: none for kind 0, 40 pixels for kind 1, 3 for the others.
        const float reach = kind == 0 ? 0.0f : (kind == 1 ? 40.0f : 3.0f);
        s.x1 = s.x0 + (unit(rng) * 2.0f - 1.0f) * reach;
        s.y1 = s.y0 + (unit(rng) * 2.0f - 1.0f) * reach;
        if (kind == 3) s.y1 = s.y0;                          // horizontal
        if (kind == 4) s.x1 = s.x0;                          // vertical
        if (kind == 5) s.x1 = s.x0 + 1e-4f;                  // shorter than the degenerate limit
        // Rounding comes after the kinds are applied and moves one end only, so it can give a dot
        // some length: x0 = 10.3 becomes 10 while x1 stays 10.3.
        if (unit(rng) < 0.3f) s.x0 = std::round(s.x0);      // on pixel centres
        if (unit(rng) < 0.3f) s.y1 = std::round(s.y1);
        // A radius of -0.4 still leaves an edge of 0.1, so only pixel centres closer than that to
        // the segment get ink.
        s.radius = unit(rng) < 0.1f ? -0.4f : unit(rng) * 5.0f;
        s.r = unit(rng);
        s.g = unit(rng);
        s.b = unit(rng);
        // Opacity may pass 1, so coverage above 1 has to match as well.
        s.alpha = unit(rng) < 0.5f ? 1.0f : unit(rng) * 1.2f;
        out.push_back(s);
    }
    return out;
}

void fillRandom(std::mt19937& rng, Image& img) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // About half the floats are zero, which mixes empty channels with partly inked ones.
    for (float& v : img.data) v = unit(rng) < 0.5f ? 0.0f : unit(rng);
}

class BothModes : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Raster, BothModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "accumulate" : "replace"; });

TEST_P(BothModes, SingleSegmentsMatchThePlainRasteriser) {
    const bool accumulate = GetParam();
    // The fixed seed repeats the same strokes on each run. An extra draw from rng changes the
    // cases after it.
    std::mt19937 rng(11);
    for (auto [w, h] : {std::pair{61, 47}, std::pair{8, 5}, std::pair{1, 1}, std::pair{3, 90}}) {
        Image fast(w, h);
        fillRandom(rng, fast);
        // Copied after the fill, so both images start with the same bits.
        Image plain = fast;
        for (const SegmentStroke& s : randomSegments(rng, 1500, w, h)) {
            drawAntiAliasedSegmentToRGBA(fast.data, w, h, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                         accumulate);
            test::referenceDrawSegment(plain.data, w, h, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                       accumulate);
            // Checked after each stroke so that the message names the first one that differs;
            // later differences could merely follow from it.
            const long diff = firstDifference(fast.data, plain.data);
            ASSERT_EQ(diff, -1) << w << "x" << h << " after " << describe(s) << " at float " << diff;
        }
    }
}

TEST_P(BothModes, BatchesMatchSegmentBySegment) {
    // Images that are not whole tiles, segments in scattered order over each other.
    const bool accumulate = GetParam();
    std::mt19937 rng(5);
    for (auto [w, h] : {std::pair{150, 97}, std::pair{64, 64}, std::pair{200, 3}}) {
        Image batch(w, h);
        fillRandom(rng, batch);
        Image plain = batch;
        const std::vector<SegmentStroke> segments = randomSegments(rng, 3000, w, h);
        // Whatever order the batch works in, overlapping strokes must end up as if drawn in list
        // order.
        drawAntiAliasedSegmentsToRGBA(batch.data, w, h, segments, accumulate);
        for (const SegmentStroke& s : segments) {
            test::referenceDrawSegment(plain.data, w, h, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                       accumulate);
        }
        const long diff = firstDifference(batch.data, plain.data);
        // EXPECT rather than ASSERT, so the remaining sizes still run after a mismatch.
        EXPECT_EQ(diff, -1) << w << "x" << h << " at float " << diff;
    }
}

TEST_P(BothModes, ScalarLoopsMatchThePlainRasteriser) {
    const bool accumulate = GetParam();
    std::mt19937 rng(23);
    Image scalar(70, 40);
    fillRandom(rng, scalar);
    Image plain = scalar;
    for (const SegmentStroke& s : randomSegments(rng, 1500, 70, 40)) {
        raster::ClippedSegment item{s, {}};
        // A stroke turned down here skips the scalar loops but still goes to the reference, so the
        // test also demands that such a stroke changes no pixel.
        if (raster::segmentBox(s, 70, 40, item.clip)) {
            raster::drawClippedSegmentsScalar(scalar.data.data(), 70, {&item, 1}, accumulate);
        }
        test::referenceDrawSegment(plain.data, 70, 40, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                   accumulate);
        ASSERT_EQ(firstDifference(scalar.data, plain.data), -1) << describe(s);
    }
}

TEST_P(BothModes, FarAwayAndNonFiniteSegmentsMatchToo) {
    const bool accumulate = GetParam();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the 1e30 case the reference box covers the whole image, but len2 and the dot product both
    // overflow to infinity. Their quotient is NaN, so is the coverage, and nothing is drawn.
    const std::vector<SegmentStroke> segments = {
        {-1e6f, 10.0f, 1e6f, 12.0f, 2.0f, 1, 0, 0, 1},     // crosses the image from far away
        {20.0f, -7e4f, 21.0f, 7e4f, 1.5f, 0, 1, 0, 1},
        {1e30f, 1e30f, -1e30f, -1e30f, 3.0f, 0, 0, 1, 1},  // products overflow
        {10.0f, 10.0f, 12.0f, 12.0f, 1e5f, 1, 1, 0, 0.5f},  // radius past the span limit
        {nan, 5.0f, 10.0f, 5.0f, 2.0f, 1, 1, 1, 1},
        {5.0f, 5.0f, inf, 5.0f, 2.0f, 1, 1, 1, 1},
        {5.0f, 5.0f, 8.0f, 5.0f, nan, 1, 1, 1, 1},
        {5.0f, 5.0f, 8.0f, 5.0f, 2.0f, nan, 1, 1, 1},       // NaN colour is drawn as given
        {30.0f, 20.0f, 34.0f, 22.0f, 2.0f, 1, 1, 1, nan},   // NaN opacity draws nothing
    };
    Image fast(40, 30);
    Image plain(40, 30);
    for (const SegmentStroke& s : segments) {
        drawAntiAliasedSegmentToRGBA(fast.data, 40, 30, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                     accumulate);
        test::referenceDrawSegment(plain.data, 40, 30, s.x0, s.y0, s.x1, s.y1, s.radius, s.r, s.g, s.b, s.alpha,
                                   accumulate);
        // The images carry over between strokes, so the NaN red of the eighth stroke is compared
        // too and must have the same bit pattern on both sides.
        ASSERT_EQ(firstDifference(fast.data, plain.data), -1) << describe(s);
    }
}

// Random stroke links: one to four short pieces end to end, like a subdivided curve, some
// near or across the image's edges, some degenerate.
std::vector<StrokePath> randomPaths(std::mt19937& rng, int count, int w, int h) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<StrokePath> out;
    for (int i = 0; i < count; ++i) {
        StrokePath p{};
        // The remainder keeps the count in 1..4 even if the product reaches 4, so a path needs at
        // most five points.
        p.pieces = 1 + static_cast<int>(unit(rng) * 4.0f) % 4;
        p.x[0] = unit(rng) * (w + 12.0f) - 6.0f;
        p.y[0] = unit(rng) * (h + 12.0f) - 6.0f;
        // About one path in ten has step 0, which puts all its points in one place.
        const float step = unit(rng) < 0.1f ? 0.0f : unit(rng) * 3.0f;
        float heading = unit(rng) * 6.2831853f;
        for (int k = 1; k <= p.pieces; ++k) {
            // Each turn is at most 0.75 radians either way, so the path bends gently.
            heading += (unit(rng) - 0.5f) * 1.5f;
            p.x[k] = p.x[k - 1] + step * std::cos(heading);
            p.y[k] = p.y[k - 1] + step * std::sin(heading);
        }
        p.radius = unit(rng) < 0.05f ? 0.1f : unit(rng) * 4.0f;
        p.r = unit(rng);
        p.g = unit(rng);
        p.b = unit(rng);
        out.push_back(p);
    }
    return out;
}

TEST(Raster, StrokePathsMatchTheirPiecesDrawnInOrder) {
    std::mt19937 rng(31);
    for (auto [w, h] : {std::pair{150, 97}, std::pair{20, 20}, std::pair{5, 64}}) {
        Image paths(w, h);
        fillRandom(rng, paths);
        Image plain = paths;
        std::vector<StrokePath> list = randomPaths(rng, 2500, w, h);
        // Exact ties: the same link twice in another colour, and one crossing it.
        StrokePath twin = list[0];
        // The twin has the coverage of list[0] in each pixel and comes later, so it can at best
        // tie with what is stored and must not change anything.
        twin.r = 1.0f - twin.r;
        list.push_back(twin);
        drawStrokePathsToRGBA(paths.data, w, h, list);
        for (const StrokePath& p : list) {
            for (int k = 0; k < p.pieces; ++k) {
                // Paths are held to full opacity in replace mode. Pieces sharing a joint then keep
                // the larger coverage there instead of adding up.
                test::referenceDrawSegment(plain.data, w, h, p.x[k], p.y[k], p.x[k + 1], p.y[k + 1], p.radius, p.r, p.g,
                                           p.b, 1.0f, false);
            }
        }
        const long diff = firstDifference(paths.data, plain.data);
        EXPECT_EQ(diff, -1) << w << "x" << h << " at float " << diff;
    }
}

TEST(Raster, StrokePathsWithUnusualValuesMatchToo) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<StrokePath> list(5);
    list[0] = {{-1e6f, 10, 20, 30, 1e6f}, {5, 6, 7, 8, 9}, 4, 2.0f, 1, 0, 0};        // far away ends
    // Point 1 belongs to both pieces, so the reference draws neither.
    list[1] = {{10, nan, 12, 0, 0}, {10, 11, 12, 0, 0}, 2, 2.0f, 0, 1, 0};           // a NaN point
    list[2] = {{10, 11, 12, 0, 0}, {10, 11, 12, 0, 0}, 2, nan, 0, 0, 1};             // NaN radius
    list[3] = {{38, 39, 39.5f, 39.7f, 39.9f}, {5, 6, 7, 8, 9}, 4, 1.5f, 1, 1, 0};    // the right edge
    list[4] = {{3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, 4, 2.5f, 0, 1, 1};                   // all one point
    Image paths(40, 30);
    Image plain(40, 30);
    drawStrokePathsToRGBA(paths.data, 40, 30, list);
    for (const StrokePath& p : list) {
        for (int k = 0; k < p.pieces; ++k) {
            test::referenceDrawSegment(plain.data, 40, 30, p.x[k], p.y[k], p.x[k + 1], p.y[k + 1], p.radius, p.r, p.g,
                                       p.b, 1.0f, false);
        }
    }
    // One comparison after all five paths: a mismatch does not tell which path caused it.
    EXPECT_EQ(firstDifference(paths.data, plain.data), -1);
}

TEST(Raster, RowsOutsideTheBoxAreNeverTouched) {
    // Sentinel values that no drawing would write survive around a segment's padded box.
    Image img(40, 40);
    // Any drawn coverage exceeds -7, so replace mode would overwrite a sentinel wherever it draws.
    for (float& v : img.data) v = -7.0f;
    drawAntiAliasedSegmentToRGBA(img.data, 40, 40, 10.0f, 20.0f, 30.0f, 21.0f, 2.0f, 1, 1, 1, 1, false);
    for (int y = 0; y < 40; ++y) {
        const bool inBox = y >= 16 && y <= 25;  // floor(20 − 3.5) .. ceil(21 + 3.5)
        // Only whole rows are checked; pixels left and right of the box in rows 16 to 25 are not.
        if (inBox) continue;
        for (int x = 0; x < 40 * 4; ++x) ASSERT_EQ(img.data[static_cast<size_t>(y * 40 * 4 + x)], -7.0f) << y;
    }
}

TEST(Raster, ShortImageBuffersAreLeftAlone) {
    // A 4 × 4 image needs 64 floats. Pixel (1, 1) would already start at float 20, past the end of
    // these 10.
    std::vector<float> small(10, 0.0f);
    drawAntiAliasedSegmentToRGBA(small, 4, 4, 1, 1, 2, 2, 1, 1, 1, 1, 1, false);
    const SegmentStroke s{1, 1, 2, 2, 1, 1, 1, 1, 1};
    // The batch entry point must make the same size check, here with a span over one stroke.
    drawAntiAliasedSegmentsToRGBA(small, 4, 4, {&s, 1}, false);
    for (float v : small) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace curlweave
