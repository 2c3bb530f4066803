#pragma once
// What every phase of one sub-step works with: its frame's context, the quantities derived for
// the sub-step (its index among them), the node array and the sub-step scratch. Built at the
// start of the sub-step and passed by const reference like the frame's: the nodes and the
// scratch it refers to are the phases' to write, the rest stays as derived.

#include <vector>

#include "base/node_record.h"
#include "engine/frame_context.h"
#include "engine/simulation_scratch.h"
#include "engine/sub_step_quantities.h"

namespace curlweave {

struct SubStepContext {
    const FrameContext& frame;
    SubStepQuantities q;              // q.nodeCount records at the start, q.stepIndex
    std::vector<NodeRecord>& nodes;   // splits append to it
    SimulationScratch& scratch;
};

}  // namespace curlweave
