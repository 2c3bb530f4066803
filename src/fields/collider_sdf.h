#pragma once
// The collider's signed distance field (positive inside the growth domain), the unit direction
// into the domain, and the islands of the collider shape with their contours.

#include <vector>

#include "engine/engine_params.h"
#include "fields/island_info.h"

namespace curlweave {

// sdfField: width × height × 4 floats (signed distance, inward x, inward y, fourth channel 0).
// islands: emptied, then refilled when useAlphaDomain.
void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands);

}  // namespace curlweave
