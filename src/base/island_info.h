#pragma once
// One connected component of the collider shape, with its statistics and a closed contour.

#include <cstdint>
#include <utility>
#include <vector>

namespace curlweave {

struct IslandInfo {
    int32_t id = 0;          // from 1; unique within one frame, not contiguous
    int32_t pixelCount = 0;  // pixels in the component
    float centroidX = 0.0f;  // mean pixel coordinates (summed in double)
    float centroidY = 0.0f;
    float minX = 0.0f;       // inclusive pixel bounding box
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    float maxDepth = 0.0f;   // largest inside distance: radius of the largest inscribed disc
    float deepestX = 0.0f;   // where maxDepth is first reached in search order
    float deepestY = 0.0f;
    std::vector<std::pair<float, float>> contour;  // closed polyline, last point not repeated
};

}  // namespace curlweave
