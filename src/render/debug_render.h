#pragma once
// Render style 4: every third node's repulsion ring, the links as thin lines, every node a dot.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

struct RenderScratch;

void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA, RenderScratch& scratch);
// The same with work arrays made for the call.
void drawNodeDebugView(const EngineParams& params, const std::vector<NodeRecord>& nodes, int width, int height,
                       std::vector<float>& effectRGBA);

}  // namespace curlweave
