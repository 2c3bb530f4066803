/*
 * Draws anti-aliased shapes into float RGBA images and packs finished images as ARGB host layers.
 * Disc, ring, capsule and blob each supply a bounding box and a signed distance, and one shared
 * rasteriser merges them into the image by maximum alpha. Lettering takes the same path as chains
 * of capsules, while the rectangle fill writes its pixels directly. Drawing paints touched pixels
 * white, so a scene's own colours have to be applied after its last shape.
 */
#include "scenario/collider_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace curlweave::scenario {
namespace {


// Draws a shape given by a signed distance (negative inside, roughly unit slope) within a
// bounding box, so each shape costs only the pixels near it.
template <typename SignedDistance>
void drawShape(std::vector<float>& rgba, int width, int height, float minX, float minY, float maxX, float maxY,
               SignedDistance&& sd) {
    // A buffer too small for the stated size is left untouched. Zero or negative sizes count as 0
    // here and pass, but the loop bounds below then come out empty.
    if (rgba.size() < static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4) return;
    // Clamped to the image in float first: a cast of an out-of-range or NaN float is undefined.
    auto toPixel = [](float v, int limit) { return v > 0.0f ? static_cast<int>(std::min(v, static_cast<float>(limit))) : 0; };
    // Pixel centres sit on whole coordinates, and the extra pixel leaves room for the half-pixel
    // fringe outside the outline: a disc at x 10 with radius 3 scans columns 6 to 14.
    const int x0 = std::max(0, toPixel(std::floor(minX), width - 1) - 1);
    const int y0 = std::max(0, toPixel(std::floor(minY), height - 1) - 1);
    const int x1 = std::min(width - 1, toPixel(std::ceil(maxX), width - 1) + 1);
    const int y1 = std::min(height - 1, toPixel(std::ceil(maxY), height - 1) + 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // A centre 0.2 inside the edge gives 0.7, one on the edge 0.5, and one 0.5 or more
            // outside gives 0 and keeps its old colour.
            const float coverage = std::clamp(0.5f - sd(static_cast<float>(x), static_cast<float>(y)), 0.0f, 1.0f);
            if (coverage <= 0.0f) continue;
            float* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            p[0] = p[1] = p[2] = 1.0f;
            // The maximum keeps overlapping shapes from adding up past 1 and makes their drawing
            // order irrelevant.
            p[3] = std::max(p[3], coverage);
        }
    }
}

float segmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    // t is the nearest point's place along the segment, held to its ends: for (0, 0) to (10, 0)
    // and the point (13, 4), 1.3 becomes 1 and the distance is 5. A segment of no length takes t =
    // 0, so a capsule with equal end points is a disc.
    const float t = len2 > 0.0f ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Strokes of capital letters in a unit box (y down), as polylines.
struct Stroke {
    // Only the first count points are used, as count - 1 segments; the rest of the array is zero
    // and must not be drawn.
    int count;
    float points[5][2];
};
struct Glyph {
    int strokes;
    Stroke stroke[2];
};
const Glyph kW = {1, {{5, {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.35f}, {0.75f, 1.0f}, {1.0f, 0.0f}}}}};
const Glyph kA = {2, {{3, {{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, 1.0f}}}, {2, {{0.24f, 0.62f}, {0.76f, 0.62f}}}}};
const Glyph kV = {1, {{3, {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}}}}};
const Glyph kE = {2, {{4, {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}}, {2, {{0.0f, 0.5f}, {0.75f, 0.5f}}}}};

// Points scale with the box but the radius does not, so strokes keep one thickness and reach past
// the box by that radius. Neighbouring capsules share an end point, and their round caps fill the
// corner.
void drawGlyph(std::vector<float>& rgba, int width, int height, const Glyph& glyph, float left, float top,
               float boxWidth, float boxHeight, float radius) {
    for (int s = 0; s < glyph.strokes; ++s) {
        const Stroke& stroke = glyph.stroke[s];
        for (int i = 0; i + 1 < stroke.count; ++i) {
            drawCapsule(rgba, width, height, left + stroke.points[i][0] * boxWidth, top + stroke.points[i][1] * boxHeight,
                        left + stroke.points[i + 1][0] * boxWidth, top + stroke.points[i + 1][1] * boxHeight, radius);
        }
    }
}

}  // namespace

std::vector<float> makeTransparentRGBA(int width, int height) {
    return std::vector<float>(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4, 0.0f);
}

void drawDisc(std::vector<float>& rgba, int width, int height, float cx, float cy, float radius) {
    drawShape(rgba, width, height, cx - radius, cy - radius, cx + radius, cy + radius,
              [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; });
}

void drawRing(std::vector<float>& rgba, int width, int height, float cx, float cy, float outerRadius,
              float innerRadius) {
    // The band is measured from its middle circle: radii 10 and 6 give mid 8 and half 2, so
    // distances 6 and 10 both land on an edge and the centre counts as 6 outside.
    const float mid = 0.5f * (outerRadius + innerRadius);
    const float half = 0.5f * (outerRadius - innerRadius);
    drawShape(rgba, width, height, cx - outerRadius, cy - outerRadius, cx + outerRadius, cy + outerRadius,
              [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - mid) - half; });
}

void drawCapsule(std::vector<float>& rgba, int width, int height, float x0, float y0, float x1, float y1,
                 float radius) {
    drawShape(rgba, width, height, std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius,
              std::max(y0, y1) + radius,
              [=](float x, float y) { return segmentDistance(x, y, x0, y0, x1, y1) - radius; });
}

void drawBlob(std::vector<float>& rgba, int width, int height, float cx, float cy, float radius, float wobble,
              int lobes, float phase) {
    // The largest radius the sine can reach, whatever the sign of wobble: radius 100 with wobble
    // 0.2 swings between 80 and 120, so the box must reach 120.
    const float reach = radius * (1.0f + std::fabs(wobble));
    drawShape(rgba, width, height, cx - reach, cy - reach, cx + reach, cy + reach, [=](float x, float y) {
        // The angle jumps by a full turn on the left side; a whole number of lobes makes the sine
        // agree across the jump, so the outline closes. Distance is taken along the ray, which
        // makes the fringe narrower than a pixel where the outline slants.
        const float angle = std::atan2(y - cy, x - cx);
        const float r = radius * (1.0f + wobble * std::sin(static_cast<float>(lobes) * angle + phase));
        return std::hypot(x - cx, y - cy) - r;
    });
}

void fillRect(std::vector<float>& rgba, int width, int height, int x0, int y0, int x1, int y1, float alpha) {
    if (rgba.size() < static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4) return;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            float* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            p[0] = p[1] = p[2] = 1.0f;
            // Replaces the alpha instead of taking the maximum, so a lower value cuts into shapes
            // drawn before.
            p[3] = alpha;
        }
    }
}

std::vector<float> makeRealisticCollider(int width, int height, float phase) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    if (width < 1 || height < 1) return rgba;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float s = std::min(w, h);
    // Parts move at different rates: the lettering follows half the phase and the second blob's
    // bumps -0.7 of it, so the whole picture repeats only after a phase of 20 pi.
    const float sway = std::sin(phase);
    const float bob = std::cos(phase);

    // Blobs: a large one that drifts, a smaller three-lobed one, a small round one.
    drawBlob(rgba, width, height, 0.17f * w + 0.03f * w * sway, 0.30f * h + 0.02f * h * bob, 0.15f * s, 0.16f, 5,
             phase);
    drawBlob(rgba, width, height, 0.43f * w - 0.02f * w * bob, 0.21f * h + 0.015f * h * sway, 0.085f * s, 0.22f, 3,
             -0.7f * phase);
    drawDisc(rgba, width, height, 0.335f * w + 0.01f * w * bob, 0.50f * h, 0.045f * s * (1.0f + 0.1f * sway));

    // A ring whose hole breathes.
    drawRing(rgba, width, height, 0.76f * w + 0.02f * w * sway, 0.33f * h, 0.17f * s,
             0.095f * s * (1.0f + 0.12f * sway));

    // Lettering: strokes about 2.2 % of the short side thick.
    const float glyphHeight = 0.22f * h;
    const float glyphWidth = 0.7f * glyphHeight;
    const float stroke = 0.011f * s;
    const float left = 0.08f * w + 0.01f * w * std::sin(0.5f * phase);
    const float top = 0.64f * h;
    const Glyph* word[4] = {&kW, &kA, &kV, &kE};
    for (int i = 0; i < 4; ++i) {
        drawGlyph(rgba, width, height, *word[i], left + static_cast<float>(i) * 1.25f * glyphWidth, top, glyphWidth,
                  glyphHeight, stroke);
    }
    // A hairline underline (too thin to hold a contour) and specks too small to be islands.
    const float lineY = top + glyphHeight + 0.05f * h;
    drawCapsule(rgba, width, height, left, lineY, left + 4.9f * glyphWidth, lineY + 0.01f * h * sway, 0.0015f * s);
    for (int i = 0; i < 5; ++i) {
        drawDisc(rgba, width, height, 0.62f * w + static_cast<float>(i) * 0.05f * w, 0.90f * h + 0.01f * h * bob, 2.2f);
    }

    // A colour ramp, so colour sampled from the collider varies across the frame.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // This pass has to come last, because each draw call resets the pixels it touches to
            // white. Empty pixels keep their zero colour.
            if (p[3] <= 0.0f) continue;
            const float u = static_cast<float>(x) / w;
            const float v = static_cast<float>(y) / h;
            p[0] = 0.55f + 0.45f * u;
            p[1] = 0.40f + 0.50f * v;
            p[2] = 0.80f - 0.30f * u;
        }
    }
    return rgba;
}

std::vector<float> makeLetteringCollider(int width, int height, float strokeFraction) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    if (width < 1 || height < 1) return rgba;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float stroke = strokeFraction * std::min(w, h);
    // Four glyph boxes with gaps of a third of a box, centred; the strokes reach past the boxes
    // by their radius, and a tenth of the frame stays free around the word.
    const float glyphWidth = std::min((0.9f * w - 2.0f * stroke) / 5.0f, 0.75f * (0.9f * h - 2.0f * stroke));
    // On a 960 x 540 frame with strokeFraction 0.04 the stroke radius is 21.6, the width (864 -
    // 43.2) / 5 = 164.2 and the height 213.4. strokeFraction has to stay below 0.45, where the
    // room left on the short side falls to 0.
    const float glyphHeight = std::min(0.9f * h - 2.0f * stroke, 1.3f * glyphWidth);
    const float left = 0.5f * (w - (4.0f + 1.0f) * glyphWidth);
    const float top = 0.5f * (h - glyphHeight);
    const Glyph* word[4] = {&kW, &kA, &kV, &kE};
    for (int i = 0; i < 4; ++i) {
        drawGlyph(rgba, width, height, *word[i], left + static_cast<float>(i) * (4.0f / 3.0f) * glyphWidth, top,
                  glyphWidth, glyphHeight, stroke);
    }
    return rgba;
}

LayerBufferView HostLayerImage::view(int originX, int originY) const {
    // The pointer leads into this image's own bytes, so it is good only while the image lives and
    // its bytes are not resized.
    return {bytes.empty() ? nullptr : bytes.data(), width, height, rowBytes, originX, originY, pixelFormat};
}

HostLayerImage packRGBAToHostLayer(const std::vector<float>& rgba, int width, int height, int pixelFormat) {
    HostLayerImage image;
    image.pixelFormat = pixelBytesForFormat(pixelFormat) > 0 ? pixelFormat : kPixelFormat8;
    const int pixelBytes = pixelBytesForFormat(image.pixelFormat);
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.rowBytes = image.width * pixelBytes;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    image.bytes.assign(count * static_cast<size_t>(pixelBytes), 0);
    // Too little input gives an all-zero, fully transparent layer of the requested size.
    if (rgba.size() < count * 4) return image;
    for (size_t i = 0; i < count; ++i) {
        const float* p = rgba.data() + i * 4;
        float argb[4] = {p[3], p[0], p[1], p[2]};
        for (float& v : argb) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN packs as 0
        uint8_t* out = image.bytes.data() + i * static_cast<size_t>(pixelBytes);
        for (int c = 0; c < 4; ++c) {
            if (image.pixelFormat == kPixelFormat8) {
                out[c] = static_cast<uint8_t>(std::lround(argb[c] * 255.0f));
            } else if (image.pixelFormat == kPixelFormat16) {
                const uint16_t v = static_cast<uint16_t>(std::lround(argb[c] * 32768.0f));
                std::memcpy(out + 2 * c, &v, 2);
            } else {
                std::memcpy(out + 4 * c, &argb[c], 4);
            }
        }
    }
    return image;
}

std::vector<float> makeDiscCollider(int width, int height, float cx, float cy, float radius) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    drawDisc(rgba, width, height, cx, cy, radius);
    return rgba;
}

std::vector<float> makeRingCollider(int width, int height, float cx, float cy, float outerRadius, float innerRadius) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    drawRing(rgba, width, height, cx, cy, outerRadius, innerRadius);
    return rgba;
}

std::vector<float> makeTwoIslandsCollider(int width, int height) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // The centres are 0.44 w apart across and two radii make at most 0.36 w, so the discs stay
    // separate at any aspect ratio.
    const float r = 0.18f * std::min(w, h);
    drawDisc(rgba, width, height, 0.28f * w, 0.56f * h, r);
    drawDisc(rgba, width, height, 0.72f * w, 0.44f * h, r);
    return rgba;
}

}  // namespace curlweave::scenario
