#pragma once
// Closed contours of one island: a clockwise neighbour walk along the edge of the contour mask,
// then smoothing and thinning of each closed walk into a contour with about nearl spacing.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

// Walks every contour that starts from the island's pixels (in the order of `pixels`) and
// appends each closed, smoothed and thinned contour to `contours`.
void traceIslandContours(const ContourTraceInput& input, int32_t islandId, std::span<const PixelXY> pixels,
                         float nearl, ContourTraceScratch& scratch, std::vector<ContourPoints>& contours);

// Smoothing and thinning of a closed walk; false when it is too short or does not close.
// The result replaces `contour`.
bool finishClosedWalk(const ContourPoints& walk, float nearl, ContourPoints& smoothed, ContourPoints& contour);

}  // namespace curlweave
