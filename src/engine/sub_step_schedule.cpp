// The sub-step loop: consecutive sub-steps with their global indices, a trail stamp after each
// in the trail style, and compaction when dead records pile up near the node limit or once at
// the end of a call. Never inside a sub-step, so indices stay stable within each.

#include <cstdint>

#include "engine/curlweave_engine.h"
#include "render/trail_stamp.h"

namespace curlweave {

void CurlweaveEngine::advanceSubSteps(const EngineParams& params, int width, int height, int firstStep, int stepCount,
                                      bool useAlphaDomain, float stampWeight, EngineDiagnostics& diagnostics) {
    advanceSubSteps(frameContext(width, height, useAlphaDomain, diagnostics), params, firstStep, stepCount,
                    stampWeight);
}

void CurlweaveEngine::advanceSubSteps(const FrameContext& frame, const EngineParams& params, int firstStep,
                                      int stepCount, float stampWeight, bool compactAtEnd) {
    const int64_t nearLimit = static_cast<int64_t>(params.maxNodes) - 256;
    for (int i = 0; i < stepCount; ++i) {
        // Wraps rather than overflows for absurd frame numbers (C++20 conversions are modular).
        const int stepIndex = static_cast<int>(static_cast<int64_t>(firstStep) + i);
        runSimulationSubStep(frame, params, stepIndex);
        if (params.renderStyle == RenderStyle::Trail) {
            stampSubStepIntoTrail(params, nodes, frame.width, frame.height, stampWeight, trailWidth, trailHeight, trail,
                                  frame.scratch.render, frame.parallel);
        }
        // Capacity checks count dead records too, so compaction near the limit gives their
        // slots back to growth.
        const int64_t size = static_cast<int64_t>(nodes.size());
        if (size >= nearLimit || (compactAtEnd && i == stepCount - 1 && size > 1024)) compactNodes();
    }
}

}  // namespace curlweave
