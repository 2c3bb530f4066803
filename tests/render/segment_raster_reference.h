#pragma once
// The plain rasteriser kept for the tests (see segment_raster_reference.cpp).

#include <span>

namespace curlweave::test {

void referenceDrawSegment(std::span<float> image, int width, int height, float x0, float y0, float x1, float y1,
                          float radius, float r, float g, float b, float alpha, bool accumulate);

}  // namespace curlweave::test
