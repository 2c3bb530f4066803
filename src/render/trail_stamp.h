#pragma once
// Style 3 ink: the persistent trail image, faded a little and stamped with the current links
// after every sub-step and once more at render.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

struct RenderScratch;

void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail,
                           RenderScratch& scratch);
// The same with work arrays made for the call.
void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail);

}  // namespace curlweave
