#pragma once
// Collider layers made in code, shared by tests, benchmarks and the renderer's default scene.
// Images are float RGBA (straight colour, 0..1, row-major, 4 floats per pixel); the alpha
// carries the shape. Shapes are drawn anti-aliased: a pixel's coverage is
// clamp(0.5 − signed distance of its centre, 0, 1), so at the default threshold 0.5 exactly
// the pixels whose centre lies inside a shape are solid. Overlapping shapes combine by maximum.

#include <cstdint>
#include <vector>

#include "base/buffer_views.h"

namespace curlweave::scenario {

// A realistic collider on a width × height frame: several wobbly blobs, a ring, lettering made
// of strokes (the word "WAVE"), a hairline underline and a few specks too small to count as
// islands. `phase` moves and deforms it deterministically (phase 0 = rest); a phase step of
// about 0.05 per frame gives a smoothly moving collider.
std::vector<float> makeRealisticCollider(int width, int height, float phase = 0.0f);

// Bold lettering alone: the word "WAVE" across the frame, strokes strokeFraction of the short
// side in radius (0.04: about 43 pixels wide at 540 rows), room for lines to fold inside them.
std::vector<float> makeLetteringCollider(int width, int height, float strokeFraction = 0.04f);

// The same packed as a host layer (ARGB, pixel format 0, 1 or 2) for views.
struct HostLayerImage {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int pixelFormat = kPixelFormat8;
    LayerBufferView view(int originX = 0, int originY = 0) const;
};
// Values are clamped to 0..1 and rounded to the nearest 8-bit or 16-bit (32768 = 1) step; an
// unknown format packs as 8-bit.
HostLayerImage packRGBAToHostLayer(const std::vector<float>& rgba, int width, int height, int pixelFormat);

// ---- building blocks and simple shapes for tests ----------------------------------------------

std::vector<float> makeTransparentRGBA(int width, int height);

// Drawing sets the colour of every touched pixel to white and raises its alpha to the coverage.
void drawDisc(std::vector<float>& rgba, int width, int height, float cx, float cy, float radius);
void drawRing(std::vector<float>& rgba, int width, int height, float cx, float cy, float outerRadius,
              float innerRadius);
void drawCapsule(std::vector<float>& rgba, int width, int height, float x0, float y0, float x1, float y1,
                 float radius);
// A disc whose radius swings by `wobble` (a fraction) over `lobes` bumps around it.
void drawBlob(std::vector<float>& rgba, int width, int height, float cx, float cy, float radius, float wobble,
              int lobes, float phase);
// Hard-edged pixel rectangle [x0, x1) × [y0, y1), clipped to the image; sets alpha and white.
void fillRect(std::vector<float>& rgba, int width, int height, int x0, int y0, int x1, int y1, float alpha = 1.0f);

std::vector<float> makeDiscCollider(int width, int height, float cx, float cy, float radius);
std::vector<float> makeRingCollider(int width, int height, float cx, float cy, float outerRadius, float innerRadius);
// Two discs side by side; the right one sits higher, so a row scan meets it first.
std::vector<float> makeTwoIslandsCollider(int width, int height);

}  // namespace curlweave::scenario
