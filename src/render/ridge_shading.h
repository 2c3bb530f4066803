#pragma once
// Render style 3: the accumulated trail shaded as a height field, lit from the lower right.

#include <vector>

#include "engine/engine_params.h"

namespace curlweave {

// Writes the shaded trail into `effectRGBA`: every pixel whose trail coverage exceeds 1e-4 gets
// the trail colour scaled by the ridge light and 2.2 times the coverage; the others are left as
// they are. Both images are width × height × 4 floats (nothing happens when either is smaller).
void shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA);

}  // namespace curlweave
