#pragma once
// The islands of the collider shape: its 4-connected components, found by a breadth-first
// search from a row scan, with their statistics and traced contours.

#include <cstdint>
#include <vector>

#include "base/engine_params.h"
#include "fields/contour_trace.h"
#include "base/island_info.h"

namespace curlweave {

// Reused between calls.
struct IslandSearchScratch {
    std::vector<int32_t> labels;  // island id per pixel; meaningful only where kShapeLabelled is set
    std::vector<PixelXY> queue;   // one island's pixels in search order (the queue is the list)
    std::vector<PixelXY> walkStarts;  // the island's pixels that may start a contour walk, in order
    std::vector<ContourPoints> contours;
    ContourTraceScratch trace;
};

// Inside distance a solid pixel needs to belong to the contour mask: about wallMargin in the
// inside mode (contours run that far inside the edge), every solid pixel otherwise.
float contourMaskDepth(const EngineParams& params);

// Sets kShapeContour on the solid pixels of one row whose inside distance reaches depth.
void markContourMaskRow(uint8_t* maskRow, const float* insideRow, int width, float depth);

// Appends the island records. mask carries kShapeSolid (after hole filling) and kShapeContour;
// inside is the inside distance of the same call.
void findIslands(const EngineParams& params, int width, int height, std::vector<uint8_t>& mask,
                 const std::vector<float>& inside, IslandSearchScratch& scratch, std::vector<IslandInfo>& islands);

}  // namespace curlweave
