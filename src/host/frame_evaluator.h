#pragma once
// The one place render hands a frame to the engine. Tests may put their own evaluator in front
// of the engine to see exactly what render passes (views, origins, pixel formats) or to make
// the engine call fail; the plug-in itself never sets one.

#include "engine/curlweave_engine.h"

namespace curlweave {

struct FrameInputs {
    const EngineParams& params;
    const LayerBufferView& source;
    const LayerBufferView* prevCollider;  // null when absent, like the other optional views
    const LayerBufferView* collider;
    OutputBufferView& output;
    const LayerBufferView* interference;
};

using FrameEvaluator = bool (*)(CurlweaveEngine& engine, const FrameInputs& inputs);

// Null restores the engine's own evaluateFrame. Set it while no render runs.
void setFrameEvaluator(FrameEvaluator evaluator);

// Calls the evaluator in place, or CurlweaveEngine::evaluateFrame (filling diagnostics when
// given; an evaluator in place leaves them alone).
bool evaluateFrameThroughHook(CurlweaveEngine& engine, const FrameInputs& inputs,
                              EngineDiagnostics* diagnostics = nullptr);

}  // namespace curlweave
