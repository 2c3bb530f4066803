#pragma once
// Render style 4: every third node's repulsion ring, the links as thin lines, every node a dot.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Draws over `effectRGBA` tile by tile, the tiles spread over the threads `parallel` lends; with
// `clearFirst` each tile is made transparent first by the job that then draws it.
void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA, RenderScratch& scratch, ParallelRunner& parallel,
                       bool clearFirst);
// The same with work arrays made for the call, on the calling thread, over what the buffer holds.
void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA);

}  // namespace curlweave
