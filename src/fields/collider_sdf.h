#pragma once
// The collider's signed distance field (positive inside the growth domain), the unit direction
// into the domain, and the islands of the collider shape with their contours.

#include <cstdint>
#include <vector>

#include "base/engine_params.h"
#include "base/parallel_for.h"
#include "fields/hole_fill.h"
#include "base/island_info.h"
#include "fields/island_search.h"
#include "fields/signed_distance.h"

namespace curlweave {

// Work arrays of one field computation, kept between calls so that the steady state allocates
// nothing: 17 bytes per pixel, plus 8 per pixel of the largest island, plus some rows per thread.
struct ColliderFieldScratch {
    std::vector<uint8_t> mask;     // ShapeFlag bits per pixel
    std::vector<float> inside;     // chamfer distance to the nearest non-solid pixel
    std::vector<float> outside;    // chamfer distance to the nearest solid pixel
    std::vector<std::vector<float>> fieldRows;  // per thread: a band's signed distance rows, two work rows
    SignedDistanceSetup walls;
    HoleFillScratch holes;
    IslandSearchScratch islands;
};

// sdfField: width × height × 4 floats (signed distance, inward x, inward y, fourth channel 0).
// islands: emptied, then refilled when useAlphaDomain. A collider image holding fewer than
// width × height × 4 floats counts as no collider (the boundary-free field, no islands). The
// stages run in jobs cut by the image size on the runner's threads; the results do not depend
// on how many there are.
void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands, ColliderFieldScratch& scratch,
                                  ParallelRunner& parallel);

// The same inline, with work arrays made for the call (the frame driver keeps its own, above).
void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands);

}  // namespace curlweave
