#pragma once
// The stroke of every link: Catmull-Rom smoothed, width and colour following the bend.

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Draws every link of `nodes` into `effectRGBA` (width × height × 4 floats, replace mode) with
// half width `baseRadius` scaled by the bend at the link's first node, spread over the threads
// `parallel` lends. With `clearFirst` every pixel is made transparent first, by the job that
// then draws it, which spares the buffer a pass of its own.
void drawStroke(const EngineParams& params, const std::vector<NodeRecord>& nodes, float baseRadius, int width,
                int height, std::vector<float>& effectRGBA, RenderScratch& scratch, ParallelRunner& parallel,
                bool clearFirst);

}  // namespace curlweave
