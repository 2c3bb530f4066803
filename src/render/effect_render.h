#pragma once
// The grown lines drawn into the effect buffer: stroke, filled loop, trail with ridge shading,
// or the node debug view.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA);

}  // namespace curlweave
