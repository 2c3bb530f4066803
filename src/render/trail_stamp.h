#pragma once
// Style 3 ink: the persistent trail image, faded a little and stamped with the current links
// after every sub-step and once more at render.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Fades the trail's coverage and inks the links of `nodes` into it (accumulate mode), tile by
// tile, the tiles spread over the threads `parallel` lends; a trail of another size than the
// frame starts over, clear and unfaded.
void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail,
                           RenderScratch& scratch, ParallelRunner& parallel);
// The same with work arrays made for the call, on the calling thread.
void stampSubStepIntoTrail(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                           float stampWeight, int& trailWidth, int& trailHeight, std::vector<float>& trail);

}  // namespace curlweave
