#pragma once
// Render style 3: the accumulated trail shaded as a height field, lit from the lower right.

#include <vector>

#include "base/engine_params.h"

namespace curlweave {

class ParallelRunner;

// Writes the shaded trail into every pixel of `effectRGBA`: a pixel whose trail coverage exceeds
// 1e-4 gets the trail colour scaled by the ridge light and 2.2 times the coverage, the others
// transparent black. Both images are width × height × 4 floats; when either is smaller (or the
// size is empty) nothing is written and the result is false. Rows are spread over the threads
// `parallel` lends; the overload without it runs on the calling thread.
bool shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA, ParallelRunner& parallel);
bool shadeTrailRidges(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                      std::vector<float>& effectRGBA);

// The same with the portable scalar loop only (the fallback where no vector path exists, and the
// reference the tests hold the vector path to).
bool shadeTrailRidgesScalar(const EngineParams& params, const std::vector<float>& trail, int width, int height,
                            std::vector<float>& effectRGBA);

}  // namespace curlweave
