#include "engine/curlweave_engine.h"

namespace curlweave {

// Placeholders until advection lands.
void CurlweaveEngine::computeOpticalFlow(int, int) {}
void CurlweaveEngine::advectNodesAndTrail(const EngineParams&, int, int, bool) {}

}  // namespace curlweave
