// How the frame driver obtains the simulation state of the requested frame: re-simulated from
// scratch (stateless), or carried along the timeline (temporal) by continuing from the previous
// frame, restoring an exact snapshot, resuming from an earlier one or starting fresh.

#include <algorithm>
#include <utility>

#include "engine/curlweave_engine.h"
#include "fields/layer_unpack.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

// However far a request jumps ahead of the nearest snapshot, one evaluation simulates at most
// this many frames before the requested one; the state jumps over the rest.
constexpr long long kCatchUpWindow = 120;

constexpr float kStatelessStampWeight = 0.6f;
constexpr float kPreRollStampWeight = 0.55f;
constexpr float kFrameStampWeight = 0.65f;

}  // namespace

void CurlweaveEngine::runStatelessPath(const EngineParams& params, int width, int height, bool useAlphaDomain,
                                       const FrameStepBudget& budget, EngineDiagnostics& diagnostics) {
    // The nodes no longer hold the last temporal frame's state, so a later temporal frame must
    // not continue from them; it restores or resumes from the cache instead.
    lastEvaluatedFrame = kNoFrame;
    seedInitialTopology(params, width, height, useAlphaDomain);
    if (params.renderStyle == RenderStyle::Trail) resetTrail(width, height);
    runDriverSubSteps(params, width, height, 0, statelessStepCount(params, budget), useAlphaDomain,
                      kStatelessStampWeight, diagnostics);
}

void CurlweaveEngine::runTemporalPath(const EngineParams& params, int width, int height, bool useAlphaDomain,
                                      const LayerBufferView* prevCollider, uint64_t hash,
                                      const FrameStepBudget& budget, EngineDiagnostics& diagnostics) {
    const int frame = params.frameIndex;
    const bool hasPrevCollider = prevCollider != nullptr;

    const bool continues = static_cast<long long>(lastEvaluatedFrame) == static_cast<long long>(frame) - 1 &&
                           lastStructuralHash == hash && !nodes.empty();
    // Until this frame completes the engine's state belongs to no frame: if an exception (memory
    // exhaustion) leaves the nodes half advanced, the next request must not continue from them.
    lastEvaluatedFrame = kNoFrame;

    // One step on from the state already in the engine. The cache is not consulted: its answer
    // would not be used, and the copy out of it is not free.
    if (continues) {
        if (hasPrevCollider) computeRequestedFrameFlow(*prevCollider, width, height);
        advectNodesAndTrail(params, width, height, hasPrevCollider);
        diagnostics.seededIslands += seedDynamicUnpopulatedIslands(params, width, height);
        simulateTemporalFrame(params, frame, width, height, useAlphaDomain, budget, diagnostics);
        storeFrameSnapshot(frame, hash, params.renderStyle, true);
        return;
    }

    CachedFrameSnapshot snapshot;
    const bool found = cache.findClosestPriorSnapshot(frame, hash, snapshot);
    long long start = 1;
    if (found && snapshot.frame == frame) {
        restoreFromSnapshot(std::move(snapshot), width, height);
        diagnostics.cacheHit = true;
        CURLWEAVE_LOG(DEBUG, "Frame %d: Exact cache hit (nodes=%zu)", frame, nodes.size());
        return;
    }
    if (found) {
        const int snapshotFrame = snapshot.frame;
        restoreFromSnapshot(std::move(snapshot), width, height);
        CURLWEAVE_LOG(INFO, "Frame %d: Resuming from cached snapshot at frame %d", frame, snapshotFrame);
        start = static_cast<long long>(snapshotFrame) + 1;
    } else {
        seedInitialTopology(params, width, height, useAlphaDomain);
        if (params.renderStyle == RenderStyle::Trail) resetTrail(width, height);
        runDriverSubSteps(params, width, height, 0, params.baseSteps, useAlphaDomain, kPreRollStampWeight,
                          diagnostics);
        storeFrameSnapshot(0, hash, params.renderStyle, frame == 0);
        start = 1;
    }

    if (start > frame) return;
    for (long long i = std::max(start, static_cast<long long>(frame) - kCatchUpWindow); i <= frame; ++i) {
        const int f = static_cast<int>(i);
        // Only the requested frame has a previous-frame collider; earlier ones are only projected.
        const bool flowNow = hasPrevCollider && f == frame;
        if (flowNow) computeRequestedFrameFlow(*prevCollider, width, height);
        advectNodesAndTrail(params, width, height, flowNow);
        diagnostics.seededIslands += seedDynamicUnpopulatedIslands(params, width, height);
        simulateTemporalFrame(params, f, width, height, useAlphaDomain, budget, diagnostics);
        storeFrameSnapshot(f, hash, params.renderStyle, f == frame);
    }
}

void CurlweaveEngine::computeRequestedFrameFlow(const LayerBufferView& prevCollider, int width, int height) {
    // A collider that did not move: the previous image is the current one, whose centroid shift
    // is exactly zero, so without a dense estimate the field is all zero and neither the unpack
    // nor the scan is needed.
    if (!(metal && metal->isValid()) && driverScratch_.fields.colliderMatches(prevCollider, width, height)) {
        flowField.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 2, 0.0f);
        return;
    }
    unpackLayerToRGBA(prevCollider, width, height, prevColliderRGBA);
    computeOpticalFlow(width, height);
}

void CurlweaveEngine::simulateTemporalFrame(const EngineParams& params, int frame, int width, int height,
                                            bool useAlphaDomain, const FrameStepBudget& budget,
                                            EngineDiagnostics& diagnostics) {
    const EngineParams frameParams = makeFrameParams(params, frame, budget);
    runDriverSubSteps(frameParams, width, height, firstSubStepOfFrame(params.baseSteps, frame, budget.n), budget.n,
                      useAlphaDomain, kFrameStampWeight, diagnostics);
}

void CurlweaveEngine::runDriverSubSteps(const EngineParams& params, int width, int height, int firstStep,
                                        int stepCount, bool useAlphaDomain, float stampWeight,
                                        EngineDiagnostics& diagnostics) {
    if (subStepTrace != nullptr) {
        subStepTrace->push_back(SubStepCall{params.frameIndex, params.timeSeconds, params.stepSize,
                                            params.splitRate, firstStep, stepCount, stampWeight});
    }
    advanceSubSteps(params, width, height, firstStep, stepCount, useAlphaDomain, stampWeight, diagnostics);
}

void CurlweaveEngine::storeFrameSnapshot(int frame, uint64_t hash, int renderStyle, bool discardLater) {
    CachedFrameSnapshot snapshot;
    snapshot.frame = frame;
    snapshot.hash = hash;
    snapshot.nodes = nodes;
    if (renderStyle == RenderStyle::Trail) {
        snapshot.trailWidth = trailWidth;
        snapshot.trailHeight = trailHeight;
        snapshot.trail = trail;
    }
    cache.storeSnapshot(frame, std::move(snapshot), discardLater);
}

void CurlweaveEngine::resetTrail(int width, int height) {
    trailWidth = width;
    trailHeight = height;
    trail.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
}

}  // namespace curlweave
