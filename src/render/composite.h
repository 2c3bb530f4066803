#pragma once
// The effect composited with the source and packed into the host's output pixels.

#include <vector>

#include "base/buffer_views.h"
#include "base/engine_params.h"

namespace curlweave {

class ParallelRunner;
struct RenderScratch;

// Rows are spread over the threads `parallel` lends.
void compositeAndPackOutput(const EngineParams& params, const std::vector<float>& sourceRGBA,
                            const std::vector<float>& effectRGBA, int width, int height, const OutputBufferView& output,
                            RenderScratch& scratch, ParallelRunner& parallel);
// The same with work arrays made for the call, on the calling thread.
void compositeAndPackOutput(const EngineParams& params, const std::vector<float>& sourceRGBA,
                            const std::vector<float>& effectRGBA, int width, int height,
                            const OutputBufferView& output);

}  // namespace curlweave
