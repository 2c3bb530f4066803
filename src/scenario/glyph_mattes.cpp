/*
 * Draws the letters C, O and L, and builds whole colliders from them, from a disc with specks and
 * from a linear alpha ramp. Letters and discs go through the shared drawing functions onto a
 * transparent image, while the ramp sets each pixel itself.
 */
#include "scenario/glyph_mattes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scenario/collider_scenes.h"

namespace curlweave::scenario {

void drawGlyphWord(std::vector<float>& rgba, int width, int height, float left, float top, float size, float stroke) {
    const float half = 0.5f * size;
    // Keeps the outer edge on the box: size 200 and stroke 20 put the centre line at 80. The O's
    // hole, here 60 in radius, needs a stroke below a quarter of size.
    const float radius = half - stroke;  // of the stroke's centre line
    // C: an arc of capsules around a centre, open by 80 degrees on the right.
    const float cx = left + half;
    const float cy = top + half;
    const float open = 0.7f;
    // The arc runs clockwise on screen, as y points down, from 0.7 to 2 pi - 0.7. Its pieces share
    // end points, and the round caps at both ends reach into the opening and narrow it.
    const float sweep = 2.0f * std::numbers::pi_v<float> - 2.0f * open;
    constexpr int kPieces = 32;
    for (int i = 0; i < kPieces; ++i) {
        const float a0 = open + sweep * static_cast<float>(i) / kPieces;
        const float a1 = open + sweep * static_cast<float>(i + 1) / kPieces;
        drawCapsule(rgba, width, height, cx + radius * std::cos(a0), cy + radius * std::sin(a0),
                    cx + radius * std::cos(a1), cy + radius * std::sin(a1), stroke);
    }
    // O: a ring.
    const float ox = left + 1.2f * size + half;
    drawRing(rgba, width, height, ox, cy, half, half - 2.0f * stroke);
    // L: a stem and a foot.
    const float lx = left + 2.4f * size + stroke;
    const float bottom = top + size - stroke;
    drawCapsule(rgba, width, height, lx, top + stroke, lx, bottom, stroke);
    drawCapsule(rgba, width, height, lx, bottom, lx + 0.65f * size, bottom, stroke);
}

std::vector<float> makeGlyphCollider(int width, int height, float left, float top, float size, float stroke) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    drawGlyphWord(rgba, width, height, left, top, size, stroke);
    return rgba;
}

std::vector<float> makeSpeckledLogoCollider(int width, int height) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    drawDisc(rgba, width, height, 0.3f * w, 0.5f * h, 0.26f * std::min(w, h));
    for (int i = 0; i < 8; ++i) {
        // Four columns by two rows: i = 5 lands in column 1, row 1, with radius 4.25.
        drawDisc(rgba, width, height, 0.6f * w + static_cast<float>(i % 4) * 0.05f * w,
                 0.33f * h + static_cast<float>(i / 4) * 0.15f * h, 3.0f + 0.25f * static_cast<float>(i));
    }
    return rgba;
}

std::vector<float> makeAlphaRampCollider(int width, int height, float x0, float x1) {
    std::vector<float> rgba = makeTransparentRGBA(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            p[0] = p[1] = p[2] = 1.0f;
            // x0 and x1 must differ, or column x0 divides 0 by 0. With 10 and 20, column 13 gets
            // 0.3.
            p[3] = std::clamp((static_cast<float>(x) - x0) / (x1 - x0), 0.0f, 1.0f);
        }
    }
    return rgba;
}

}  // namespace curlweave::scenario
