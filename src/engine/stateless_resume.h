#pragma once
// The state a stateless frame ended with, kept so that a later stateless frame of the same
// instance continues from it instead of starting over. A stateless frame N runs sub-steps
// 0 .. count(N) − 1 from the seed; those sub-steps read only the layers, the frame size and
// the parameters below, never the frame number (and the request time only through the boil,
// when it moves), so a later frame under the same inputs runs the same first sub-steps and
// may begin where the earlier one stopped. Only a state caught before the end-of-call
// compaction qualifies: the split generator is seeded with the record count, dead records
// included, so a compacted array would grow otherwise.

#include <cstdint>
#include <vector>

#include "base/engine_diagnostics.h"
#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

// What a stateless frame's sub-steps depend on besides the state they start from.
struct StatelessInputs {
    EngineParams params;          // with the fields no stateless sub-step reads cleared
    uint64_t layers = 0;          // the source, the collider and, where it pushes, the interference layer
    int width = 0;
    int height = 0;
    bool useAlphaDomain = false;
    bool gpuActive = false;       // the device's force law is not the CPU's
};

StatelessInputs statelessInputsOf(const EngineParams& params, uint64_t layers, int width, int height,
                                  bool useAlphaDomain, bool gpuActive);
bool operator==(const StatelessInputs& a, const StatelessInputs& b);

struct StatelessResumePoint {
    bool valid = false;
    StatelessInputs inputs;
    int steps = 0;                    // sub-steps 0 .. steps − 1 are in the state
    std::vector<NodeRecord> nodes;    // after sub-step steps − 1, before the final compaction
    int nextLoopId = 1;
    std::vector<float> trail;         // trail style: after the sub-steps' stamps, before the render's
    int32_t splits = 0;               // the counters of those sub-steps
    int32_t collapses = 0;
    int32_t pinches = 0;

    // Whether a frame with these inputs and this many sub-steps can continue from here.
    bool serves(const StatelessInputs& frameInputs, int frameSteps) const {
        return valid && steps <= frameSteps && inputs == frameInputs;
    }
    // Hands the state over to the engine's arrays (by swapping; trail only in the trail style)
    // and adds its counters to the frame's; returns the sub-steps it holds. The point is spent.
    int resumeInto(std::vector<NodeRecord>& engineNodes, int& engineNextLoopId, std::vector<float>* engineTrail,
                   EngineDiagnostics& diagnostics);
    // Keeps a copy of the state a frame with these inputs reached after frameSteps sub-steps.
    void keep(const StatelessInputs& frameInputs, int frameSteps, const std::vector<NodeRecord>& engineNodes,
              int engineNextLoopId, const std::vector<float>* engineTrail, const EngineDiagnostics& diagnostics);
    void clear();  // forgets the state and gives its memory back
};

}  // namespace curlweave
