#pragma once
// Per-pixel flags of the collider shape, one byte per pixel, row-major over the engine frame.
// The solid bit is written first (thresholding, then hole filling); the other bits are added by
// the later stages of the same call and mean nothing across calls.

#include <cstdint>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave {

enum ShapeFlag : uint8_t {
    kShapeSolid = 1,     // part of the collider shape (after hole filling)
    kShapeContour = 2,   // solid and at least the contour depth inside (contour mask)
    kShapeTraced = 4,    // already walked by a contour trace, or beside one
    kShapeLabelled = 8,  // queued by the island search
};

// Solid where the alpha (or 1 − alpha when invertAlpha) reaches threshold. The threshold is
// taken as given: callers clamp it. Writes width × height bytes of 0 or kShapeSolid.
void buildSolidMask(const float* rgba, int width, int height, float threshold, bool invertAlpha,
                    std::vector<uint8_t>& mask);

// The same in bands of rows on the runner's threads.
void buildSolidMask(const float* rgba, int width, int height, float threshold, bool invertAlpha,
                    std::vector<uint8_t>& mask, ParallelRunner& parallel);

}  // namespace curlweave
