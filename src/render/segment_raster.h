#pragma once
// The one line rasteriser: capsule coverage of a segment, written into a float RGBA image
// either by keeping the strongest coverage (replace) or by inking over what is there
// (accumulate, used by the trail).

#include <span>

namespace curlweave {

// Touches only the segment's bounding box padded by radius + 1.5. Does nothing when the image
// is smaller than width × height × 4 or any coordinate is not finite.
void drawAntiAliasedSegmentToRGBA(std::span<float> image, int width, int height, float x0, float y0, float x1,
                                  float y1, float radius, float r, float g, float b, float alpha, bool accumulate);

}  // namespace curlweave
