#pragma once
// Mattes an artist brings: bold glyphs (a C with an open counter, an O with a closed one, an L
// of two strokes), a logo with specks, an alpha ramp. Float RGBA like the collider scenes
// (straight colour, alpha carries the shape), drawn with the same anti-aliased shapes.

#include <vector>

namespace curlweave::scenario {

// The word "COL" with its top-left corner at (left, top): glyph boxes `size` wide and high,
// 0.2 size apart, strokes `stroke` in radius (so 2 × stroke thick).
void drawGlyphWord(std::vector<float>& rgba, int width, int height, float left, float top, float size, float stroke);
std::vector<float> makeGlyphCollider(int width, int height, float left, float top, float size, float stroke);

// A round logo in the left half and two rows of specks to its right, 3 to 5 pixels in radius:
// islands too shallow for any seed loop.
std::vector<float> makeSpeckledLogoCollider(int width, int height);

// Alpha 0 left of column x0, rising linearly to 1 at column x1 and 1 to the right of it, over
// the full height: an opaque part that touches the top, bottom and right edges.
std::vector<float> makeAlphaRampCollider(int width, int height, float x0, float x1);

}  // namespace curlweave::scenario
