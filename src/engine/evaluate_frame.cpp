#include "engine/curlweave_engine.h"

#include "log/curlweave_logger.h"

namespace curlweave {

// Placeholder until the frame driver lands: refuses every frame without touching state.
bool CurlweaveEngine::evaluateFrame(const EngineParams&, const LayerBufferView&, const LayerBufferView*,
                                    const LayerBufferView*, OutputBufferView& output, EngineDiagnostics*,
                                    const LayerBufferView*) {
    std::lock_guard<std::mutex> lock(mutex);
    CURLWEAVE_LOG(ERROR, "evaluateFrame: invalid output dimensions (%dx%d) or null data", output.width, output.height);
    return false;
}

}  // namespace curlweave
