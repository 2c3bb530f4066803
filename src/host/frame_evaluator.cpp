/*
 * Keeps one process-wide evaluator pointer that, when set, takes each frame in place of the
 * engine.
 */
#include "host/frame_evaluator.h"

#include <atomic>

namespace curlweave {
namespace {

std::atomic<FrameEvaluator> gEvaluator{nullptr};

}  // namespace

void setFrameEvaluator(FrameEvaluator evaluator) { gEvaluator.store(evaluator); }

bool evaluateFrameThroughHook(CurlweaveEngine& engine, const FrameInputs& in, EngineDiagnostics* diagnostics) {
    // Loaded once, so the pointer tested is the pointer called even if another thread stores a new
    // one.
    if (const FrameEvaluator evaluator = gEvaluator.load(std::memory_order_acquire)) return evaluator(engine, in);
    return engine.evaluateFrame(in.params, in.source, in.prevCollider, in.collider, in.output, diagnostics,
                                in.interference);
}

}  // namespace curlweave
