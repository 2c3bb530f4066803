#include "engine/curlweave_engine.h"

namespace curlweave {

// Placeholders until the simulation lands.
void CurlweaveEngine::runSimulationSubStep(const EngineParams&, int, int, int, bool, EngineDiagnostics&) {}
void CurlweaveEngine::advanceSubSteps(const EngineParams&, int, int, int, int, bool, float, EngineDiagnostics&) {}

}  // namespace curlweave
