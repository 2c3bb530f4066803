// Pictures of the fields for looking at: the signed distance, the direction into the domain and
// the islands with their contours, written under the build tree's test-output directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "fields/shape_mask.h"
#include "scenario/collider_scenes.h"
#include "support/png_writer.h"

namespace curlweave {
namespace {

// An RGBA8 picture stored row by row, transparent black at first. All drawing ends in set, which
// drops points outside the picture and writes opaque pixels, so line and cross need no clipping of
// their own. Later drawing replaces earlier drawing without blending.
struct Canvas {
    int width, height;
    std::vector<uint8_t> rgba;
    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }
    void line(float x0, float y0, float x1, float y1, uint8_t r, uint8_t g, uint8_t b) {
        // One step more than the longer axis keeps neighbouring samples less than a pixel apart,
        // so the line has no gaps, and a line of zero length still has one step to divide by. From
        // (0,0) to (3,1) there are 4 steps, setting (0,0), (1,0), (2,1) twice and (3,1).
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / steps;
            set(static_cast<int>(std::lround(x0 + t * (x1 - x0))), static_cast<int>(std::lround(y0 + t * (y1 - y0))), r, g, b);
        }
    }
    void cross(float x, float y, int size, uint8_t r, uint8_t g, uint8_t b) {
        // The two diagonals meet in the centre, so the mark covers 2 * size + 1 pixels each way.
        line(x - size, y - size, x + size, y + size, r, g, b);
        line(x - size, y + size, x + size, y - size, r, g, b);
    }
    bool write(const std::string& name) const { return test::writePngRGBA8(test::testOutputPath(name), width, height, rgba); }
};

// Clamping comes before the conversion because a value outside 0 to 255 would wrap in the byte.
// Halves round up: 0.5 gives 127.5 and so 128.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Inside the domain blue to white with a darker band every 8 pixels; outside dark red; the wall
// itself (|d| < 0.5) yellow.
Canvas distanceImage(const std::vector<float>& sdf, int w, int h) {
    Canvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float d = sdf[(static_cast<size_t>(y) * w + x) * 4];
            // The remainder is taken from the absolute distance, so the bands lie alike on both
            // sides of the wall: 16.4 leaves 0.4 and is darkened, 20 leaves 4 and is not.
            const float band = std::fmod(std::fabs(d), 8.0f) < 1.0f ? 0.6f : 1.0f;
            // The wall is tested before the sign, so its colour depends on neither side nor band.
            if (std::fabs(d) < 0.5f) {
                c.set(x, y, 255, 220, 0);
            } else if (d > 0) {
                // The ramp saturates 60 pixels from the wall. At d = 30, t is 0.5 and the band
                // factor 1, which gives the colour (128, 166, 255).
                const float t = std::min(d / 60.0f, 1.0f);
                c.set(x, y, toByte(band * t), toByte(band * (0.3f + 0.7f * t)), toByte(band));
            } else {
                const float t = std::min(-d / 60.0f, 1.0f);
                c.set(x, y, toByte(band * (0.25f + 0.5f * t)), toByte(band * 0.05f), toByte(band * 0.1f));
            }
        }
    }
    return c;
}

// Channels 1 and 2 hold the direction. Each component is mapped from −1..1 to 0..255, so zero
// appears as 128, and blue tells the domain (160) from the rest (40).
Canvas directionImage(const std::vector<float>& sdf, int w, int h) {
    Canvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float* p = sdf.data() + (static_cast<size_t>(y) * w + x) * 4;
            c.set(x, y, toByte(0.5f + 0.5f * p[1]), toByte(0.5f + 0.5f * p[2]), p[0] > 0 ? 160 : 40);
        }
    }
    return c;
}

// Island pixels in a colour per island, the contour mask lighter; each contour as a white line
// with its first point green and the next three red (showing the direction); the deepest point
// as a cyan cross.
Canvas islandImage(const ColliderFieldScratch& s, const std::vector<IslandInfo>& islands, int w, int h) {
    // The scratch must be the one that produced these islands at this size, because its mask and
    // labels are indexed directly by pixel.
    Canvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const uint8_t f = s.mask[i];
            if ((f & kShapeSolid) == 0) {
                c.set(x, y, 20, 20, 28);
                continue;
            }
            // A label is read only where the labelled flag is set; solid pixels without it share
            // id 0.
            const uint32_t id = (f & kShapeLabelled) ? static_cast<uint32_t>(s.islands.labels[i]) : 0u;
            // The product wraps modulo 2^32 and scatters neighbouring ids, while one id keeps its
            // colour in every picture. Id 1 gives the bytes 121, 55 and 158 for red, green and
            // blue.
            const uint32_t hash = id * 2654435761u;
            const float k = (f & kShapeContour) ? 1.0f : 0.55f;
            // A channel stays between 0.3 and 0.8 of k, at most 204, so the white contour lines
            // stand out from the fill.
            c.set(x, y, toByte(k * (0.3f + 0.5f * ((hash >> 8) & 255) / 255.0f)),
                  toByte(k * (0.3f + 0.5f * ((hash >> 16) & 255) / 255.0f)), toByte(k * (0.3f + 0.5f * ((hash >> 24) & 255) / 255.0f)));
        }
    }
    // The contours are drawn after the whole fill, since drawing them earlier would let island
    // pixels cover them.
    for (const IslandInfo& island : islands) {
        const auto& pts = island.contour;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            // The modulo joins the last point to the first and closes the contour.
            const auto& b = pts[(i + 1) % pts.size()];
            c.line(a.first, a.second, b.first, b.second, 255, 255, 255);
        }
        // The red marks come before the green and cyan ones, so the start and the deepest point
        // stay visible where crosses overlap. The minimum keeps short contours within their
        // points.
        for (size_t i = 1; i < std::min<size_t>(4, pts.size()); ++i) c.cross(pts[i].first, pts[i].second, 2, 255, 40, 40);
        if (!pts.empty()) c.cross(pts[0].first, pts[0].second, 3, 40, 255, 40);
        c.cross(island.deepestX, island.deepestY, 4, 0, 255, 255);
    }
    return c;
}

struct Case {
    const char* name;
    int mode;
    bool holes;
    float shell;
};

TEST(FieldImages, RealisticColliderFieldsAndIslands) {
    const int w = 960, h = 540;
    const std::vector<float> collider = scenario::makeRealisticCollider(w, h, 0.0f);
    // Failing here ends the test before the fields are computed, since the later pictures go to
    // the same directory.
    ASSERT_TRUE(test::writePngRGBA8(test::testOutputPath("collider.png"), w, h, test::toRGBA8(collider)));
    const Case cases[] = {{"inside", 1, false, 0.0f}, {"outside-band", 2, false, 40.0f}, {"outside-holes", 2, true, 0.0f}};
    for (const Case& c : cases) {
        EngineParams p;
        p.domainMode = c.mode;
        p.allowInternalHoles = c.holes;
        p.outerShellDistance = c.shell;
        p.confineToComp = false;
        std::vector<float> sdf;
        std::vector<IslandInfo> islands;
        // The scratch is passed explicitly because islandImage reads its mask and labels after the
        // call.
        ColliderFieldScratch scratch;
        ParallelRunner inlineRunner;
        computeColliderSDFAndIslands(p, collider, w, h, true, sdf, islands, scratch, inlineRunner);
        EXPECT_FALSE(islands.empty());
        const std::string base = std::string("field-") + c.name;
        EXPECT_TRUE(distanceImage(sdf, w, h).write(base + "-distance.png"));
        EXPECT_TRUE(directionImage(sdf, w, h).write(base + "-direction.png"));
        EXPECT_TRUE(islandImage(scratch, islands, w, h).write(base + "-islands.png"));
    }
}

TEST(FieldImages, LetteringIslands) {
    const int w = 960, h = 540;
    // Only the confinement is switched off; the domain mode and the other settings are the
    // EngineParams defaults.
    EngineParams p;
    p.confineToComp = false;
    std::vector<float> sdf;
    std::vector<IslandInfo> islands;
    ColliderFieldScratch scratch;
    ParallelRunner inlineRunner;
    computeColliderSDFAndIslands(p, scenario::makeLetteringCollider(w, h), w, h, true, sdf, islands, scratch, inlineRunner);
    EXPECT_TRUE(islandImage(scratch, islands, w, h).write("field-lettering-islands.png"));
    EXPECT_TRUE(distanceImage(sdf, w, h).write("field-lettering-distance.png"));
}

TEST(FieldImages, InterferencePotentialOfTheCollider) {
    const int w = 960, h = 540;
    const scenario::HostLayerImage layer =
        scenario::packRGBAToHostLayer(scenario::makeRealisticCollider(w, h, 0.0f), w, h, kPixelFormat8);
    const LayerBufferView view = layer.view();
    std::vector<float> sdf;
    // The vector goes in empty, and the loop below relies on the call having sized it to four
    // floats per pixel.
    packInterferenceFieldIntoSDF(&view, 1.0f, w, h, sdf);
    Canvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Channel 3 is the potential. Values below 0 show as black and values above 1 as
            // white.
            const uint8_t v = toByte(sdf[(static_cast<size_t>(y) * w + x) * 4 + 3]);
            c.set(x, y, v, v, v);
        }
    }
    EXPECT_TRUE(c.write("interference-potential.png"));
}

}  // namespace
}  // namespace curlweave
