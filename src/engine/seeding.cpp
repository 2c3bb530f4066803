#include "engine/curlweave_engine.h"

namespace curlweave {

// Placeholders until seeding lands.
void CurlweaveEngine::seedInitialTopology(const EngineParams&, int, int, bool) { nodes.clear(); nextLoopId = 1; }
void CurlweaveEngine::spawnLoopForIsland(const IslandInfo&, const EngineParams&, int, int) {}
int CurlweaveEngine::seedDynamicUnpopulatedIslands(const EngineParams&, int, int) { return 0; }
void CurlweaveEngine::projectNodeIntoDomain(NodeRecord&, const EngineParams&, int, int, float, int,
                                            std::optional<std::pair<float, float>>) const {}

}  // namespace curlweave
