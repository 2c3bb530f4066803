#pragma once
// Closed contours of one island: a clockwise neighbour walk along the edge of the contour mask,
// then smoothing and thinning of each closed walk into a contour with about nearl spacing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fields/shape_mask.h"

namespace curlweave {

struct PixelXY {
    int32_t x;
    int32_t y;
};

using ContourPoints = std::vector<std::pair<float, float>>;

// Reused between calls.
struct ContourTraceScratch {
    ContourPoints walk;      // the raw trace, one point per visited pixel
    ContourPoints smoothed;  // smoothing buffer
};

// What the walk reads: the shape flags (kShapeContour, kShapeTraced, kShapeLabelled; the traced
// bits are set here and shared by all islands of one call) and the island labels.
struct ContourTraceInput {
    uint8_t* flags;
    const int32_t* labels;
    int width;
    int height;
};

// Whether a pixel may start a walk as far as the mask decides (the traced flags change during
// the walks and are checked then): in the contour mask, at least two pixels from the border, and
// beside a pixel outside the mask.
inline bool mayStartWalk(const uint8_t* flags, int width, int height, int x, int y) {
    if (x < 2 || x >= width - 2 || y < 2 || y >= height - 2) return false;
    const size_t w = static_cast<size_t>(width);
    const uint8_t* p = flags + static_cast<size_t>(y) * w + static_cast<size_t>(x);
    return (p[0] & kShapeContour) != 0 && (p[-1] & p[1] & p[-static_cast<ptrdiff_t>(w)] & p[w] & kShapeContour) == 0;
}

// Walks every contour that starts from the island's candidate pixels (those for which
// mayStartWalk holds, in the island's search order) and appends each closed, smoothed and
// thinned contour to `contours`. pixelCount is the island's size, which bounds each walk.
void traceIslandContours(const ContourTraceInput& input, int32_t islandId, std::span<const PixelXY> candidates,
                         int32_t pixelCount, float nearl, ContourTraceScratch& scratch,
                         std::vector<ContourPoints>& contours);

// Smoothing and thinning of a closed walk; false when it is too short or does not close.
// The result replaces `contour`.
bool finishClosedWalk(const ContourPoints& walk, float nearl, ContourPoints& smoothed, ContourPoints& contour);

}  // namespace curlweave
