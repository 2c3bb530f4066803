/*
 * Checks the generated collider images that other tests build on. Images are packed into host
 * layers and unpacked again, compared pixel by pixel with the geometry they stand for, or run
 * through the field computation so that the islands it finds can be counted. A scene that lost its
 * thin, hollow or separate shapes would fail here first.
 */
#include "scenario/collider_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "field_test_support.h"
#include "fields/layer_unpack.h"

namespace curlweave {
namespace {

TEST(ColliderScenes, HostLayerPackingRoundTripsThroughUnpackingInEveryFormat) {
    const int w = 37, h = 23;
    const std::vector<float> rgba = scenario::makeRealisticCollider(w, h, 0.4f);
    for (int format : {kPixelFormat8, kPixelFormat16, kPixelFormatFloat}) {
        const scenario::HostLayerImage layer = scenario::packRGBAToHostLayer(rgba, w, h, format);
        EXPECT_EQ(layer.rowBytes, w * pixelBytesForFormat(format));
        std::vector<float> back;
        unpackLayerToRGBA(layer.view(), w, h, back);
        // Rounding to the nearest level is off by at most half a step: 1/255 in 8 bits and 1/32768
        // in 16 bits. Float layers must come back exactly.
        const float tolerance = format == kPixelFormat8 ? 0.5f / 255.0f : (format == kPixelFormat16 ? 0.5f / 32768.0f : 0.0f);
        ASSERT_EQ(back.size(), rgba.size());
        for (size_t i = 0; i < rgba.size(); ++i) ASSERT_NEAR(back[i], rgba[i], tolerance) << format << " " << i;
        // The view's origin places the layer inside a larger frame.
        unpackLayerToRGBA(layer.view(5, 3), w + 10, h + 6, back);
        // With the origin at (5, 3), pixel (4, 3) lies one column left of the layer in its first
        // row, so its alpha must be 0.
        EXPECT_EQ(back[(3 * (w + 10) + 4) * 4 + 3], 0.0f);
    }
}

TEST(ColliderScenes, DrawnDiscIsSolidExactlyWhereThePixelCentreIsInside) {
    const int w = 30, h = 30;
    const std::vector<float> rgba = scenario::makeDiscCollider(w, h, 14.3f, 15.6f, 7.2f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = std::hypot(x - 14.3f, y - 15.6f) <= 7.2f;
            // Alpha 0.5 separates solid from empty. In row 15, x = 21 is about 6.73 from the
            // centre and solid, while x = 22 is about 7.72 away and empty.
            EXPECT_EQ(rgba[(y * w + x) * 4 + 3] >= 0.5f, inside) << x << "," << y;
        }
    }
}

TEST(ColliderScenes, RealisticColliderIsDeterministicMovesWithPhaseAndHasManyIslands) {
    const int w = 480, h = 270;
    const std::vector<float> rest = scenario::makeRealisticCollider(w, h);
    EXPECT_EQ(rest, scenario::makeRealisticCollider(w, h, 0.0f));
    EXPECT_NE(rest, scenario::makeRealisticCollider(w, h, 0.5f));
    bool partial = false;
    for (size_t i = 3; i < rest.size(); i += 4) {
        ASSERT_GE(rest[i], 0.0f);
        ASSERT_LE(rest[i], 1.0f);
        partial |= rest[i] > 0.0f && rest[i] < 1.0f;
    }
    EXPECT_TRUE(partial);  // anti-aliased edges
    const test::FieldResult f = test::computeField(test::unconfinedParams(1), rest, w, h);
    // Three blobs, a ring (two contours), several letters and the hairline.
    EXPECT_GE(f.islands.size(), 8u);
    // An island too thin to hold a contour is still listed, with an empty one.
    int withoutContour = 0;
    for (const IslandInfo& island : f.islands) withoutContour += island.contour.empty() ? 1 : 0;
    EXPECT_GE(withoutContour, 1);  // the hairline
    // Degenerate frames are empty, not a crash.
    EXPECT_TRUE(scenario::makeRealisticCollider(0, 10).empty());
    // 3 x 2 pixels with four channels give 24 floats.
    EXPECT_EQ(scenario::makeRealisticCollider(3, 2).size(), 24u);
}

TEST(ColliderScenes, LetteringColliderHasFourLettersWithRoomForContours) {
    const int w = 960, h = 540;
    const test::FieldResult f = test::computeField(test::unconfinedParams(1), scenario::makeLetteringCollider(w, h), w, h);
    // W, A (outer edge and the hole under its apex), V, E.
    ASSERT_EQ(f.islands.size(), 5u);
    // The hole in the A has to meet the same limits as the letters.
    for (const IslandInfo& island : f.islands) {
        EXPECT_GT(island.contour.size(), 40u);
        EXPECT_GT(island.maxDepth, 15.0f);
    }
}

}  // namespace
}  // namespace curlweave
