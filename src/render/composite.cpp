#include "render/composite.h"

namespace curlweave {

// Placeholder until compositing lands: the output is left as it is.
void compositeAndPackOutput(const EngineParams&, const std::vector<float>&, const std::vector<float>&, int, int,
                            const OutputBufferView&) {}

}  // namespace curlweave
