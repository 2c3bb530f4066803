#pragma once
// The even-odd scanline fill of the region the lines enclose (render style 2).

#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Fills every pixel centre enclosed an odd number of times by the links of `nodes`, over all
// lines together, with coverage 1: the source colour under it in colour mode 2 when `sourceRGBA`
// holds the image, else `primaryColor`. Filled pixels are overwritten; with `clearFirst` the
// others are made transparent (by the job filling their row, sparing the buffer a pass of its
// own). Rows are spread over the threads `parallel` lends.
void fillClosedLoops(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                     const std::vector<float>& sourceRGBA, int width, int height, std::vector<float>& effectRGBA,
                     RenderScratch& scratch, ParallelRunner& parallel, bool clearFirst);
// The same with work arrays made for the call, on the calling thread, filled pixels only.
void fillClosedLoops(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                     const std::vector<float>& sourceRGBA, int width, int height, std::vector<float>& effectRGBA);

}  // namespace curlweave
