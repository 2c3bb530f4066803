#pragma once
// The grown lines drawn into the effect buffer: stroke, filled loop, trail with ridge shading,
// or the node debug view.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Every stage draws with the work arrays of `scratch` (render/render_scratch.h), which the
// caller keeps from frame to frame, and spreads its tiles or rows over the threads `parallel`
// lends; the overload without them makes its own arrays for the call and runs on the calling
// thread. The bytes are the same either way.
void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth, int& trailHeight,
                        std::vector<float>& trail, std::vector<float>& effectRGBA, RenderScratch& scratch,
                        ParallelRunner& parallel);
void renderEffectBuffer(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                        const std::vector<float>& sourceRGBA, int width, int height, int& trailWidth,
                        int& trailHeight, std::vector<float>& trail, std::vector<float>& effectRGBA);

}  // namespace curlweave
