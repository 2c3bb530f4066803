// How the frame driver obtains the simulation state of the requested frame: re-simulated from
// scratch (stateless), or carried along the timeline (temporal) by continuing from the previous
// frame, restoring an exact snapshot, resuming from an earlier one or starting fresh.

#include <algorithm>
#include <utility>

#include "base/chunked_copy.h"
#include "engine/centroid_flow_blend.h"
#include "engine/curlweave_engine.h"
#include "engine/sub_step_quantities.h"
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

void CurlweaveEngine::runStatelessPath(const FrameContext& frame, const EngineParams& params,
                                       const FrameStepBudget& budget, uint64_t layers) {
    // The nodes no longer hold the last temporal frame's state, so a later temporal frame must
    // not continue from them; it restores or resumes from the cache instead.
    lastEvaluatedFrame = kNoFrame;
    // Under the inputs of the last stateless frame, its state is this frame's after as many
    // sub-steps: continue from there (see stateless_resume.h). Until this frame completes the
    // kept state is spoken for.
    StatelessResumePoint& resume = statelessResume_;
    const bool trailStyle = params.renderStyle == RenderStyle::Trail;
    const StatelessInputs inputs = statelessInputsOf(params, layers, frame.width, frame.height, frame.useAlphaDomain,
                                                     frame.diagnostics.gpuActive);
    const int wanted = statelessStepCount(params, budget);
    const int count = std::min(wanted, std::max(maxStatelessSubSteps, 0));
    if (wanted > count) {
        CURLWEAVE_LOG(WARN,
                      "Frame %d: the stateless mode needs %d sub-steps here; one evaluation runs at most %d, so "
                      "this frame shows the pattern of sub-step %d",
                      params.frameIndex, wanted, count, count);
    }

    std::vector<float>* const kept = trailStyle ? &trail : nullptr;
    int first = 0;
    if (resume.serves(inputs, count)) {
        CURLWEAVE_LOG(DEBUG, "Frame %d: stateless state continues from sub-step %d", params.frameIndex, resume.steps);
        first = resume.resumeInto(nodes, nextLoopId, kept, frame.diagnostics);
        if (trailStyle) {
            trailWidth = frame.width;
            trailHeight = frame.height;
        }
    } else {
        resume.valid = false;
        seedInitialTopology(frame, params);
        if (trailStyle) resetTrail(frame);
    }
    advanceSubSteps(frame, params, first, count - first, kStatelessStampWeight, false);
    resume.keep(inputs, count, nodes, nextLoopId, kept, frame.diagnostics);
    // The compaction advanceSubSteps leaves out above, so the frame is the one started over.
    if (count > 0 && nodes.size() > 1024) compactNodes();
}

void CurlweaveEngine::runTemporalPath(const FrameContext& frame, const EngineParams& params,
                                      const LayerBufferView* prevCollider, uint64_t hash, const FrameStepBudget& budget,
                                      const SimulatedLayers& layers) {
    const int requested = params.frameIndex;
    const bool hasPrevCollider = prevCollider != nullptr;
    EngineDiagnostics& diagnostics = frame.diagnostics;

    const bool continues = static_cast<long long>(lastEvaluatedFrame) == static_cast<long long>(requested) - 1 &&
                           lastStructuralHash == hash && !nodes.empty();
    // Until this frame completes the engine's state belongs to no frame: if an exception (memory
    // exhaustion) leaves the nodes half advanced, the next request must not continue from them.
    lastEvaluatedFrame = kNoFrame;

    // One step on from the state already in the engine. The cache is not consulted: its answer
    // would not be used, and the copy out of it is not free.
    if (continues) {
        if (hasPrevCollider) computeRequestedFrameFlow(frame, *prevCollider);
        advectNodesAndTrail(frame, params, hasPrevCollider);
        diagnostics.seededIslands += seedDynamicUnpopulatedIslands(frame, params);
        simulateTemporalFrame(frame, params, requested, budget);
        storeFrameSnapshot(frame, requested, hash, params.renderStyle, true, layers, false);
        return;
    }

    // Only snapshots that can stand for this frame under its layers are found (see the cache).
    // Kept from frame to frame: the copy out of the cache goes into its arrays, and the restore
    // swaps them with the engine's, so that scrubbing allocates nothing once they have grown.
    CachedFrameSnapshot& snapshot = frame.scratch.restored;
    const bool found = cache.findClosestPriorSnapshot(requested, hash, layers.fingerprint, snapshot, frame.parallel);
    long long start = 1;
    bool carried = false;
    if (found && snapshot.frame == requested) {
        restoreFromSnapshot(std::move(snapshot), frame.width, frame.height);
        diagnostics.cacheHit = true;
        CURLWEAVE_LOG(DEBUG, "Frame %d: Exact cache hit (nodes=%zu)", requested, nodes.size());
        return;
    }
    if (found) {
        const int snapshotFrame = snapshot.frame;
        const SimulatedLayers from = snapshot.layers;
        restoreFromSnapshot(std::move(snapshot), frame.width, frame.height);
        CURLWEAVE_LOG(INFO, "Frame %d: Resuming from cached snapshot at frame %d", requested, snapshotFrame);
        start = static_cast<long long>(snapshotFrame) + 1;
        // The state's lines lie where its own frame's collider was; the frames on the way are
        // simulated against this frame's collider, so the lines are first carried to it.
        if (from.fingerprint != layers.fingerprint && prepareCarry(frame, from.colliderMass, layers.colliderMass)) {
            carried = true;
            CURLWEAVE_LOG(DEBUG, "Frame %d: the collider moved since frame %d; its lines are carried along", requested,
                          snapshotFrame);
        }
    } else {
        seedInitialTopology(frame, params);
        if (params.renderStyle == RenderStyle::Trail) resetTrail(frame);
        advanceSubSteps(frame, params, 0, params.baseSteps, kPreRollStampWeight);
        storeFrameSnapshot(frame, 0, hash, params.renderStyle, requested == 0, layers, requested != 0);
        start = 1;
    }

    if (start > requested) return;
    const long long first = std::max(start, static_cast<long long>(requested) - kCatchUpWindow);
    for (long long i = first; i <= requested; ++i) {
        const int f = static_cast<int>(i);
        // The carry moves the lines with the first frame simulated; after it the requested
        // frame's own flow would move them a second time. Otherwise only the requested frame
        // has a previous-frame collider, and earlier ones are only projected.
        const bool carryNow = carried && i == first;
        const bool flowNow = carryNow || (hasPrevCollider && f == requested && !carried);
        if (flowNow && !carryNow) computeRequestedFrameFlow(frame, *prevCollider);
        advectNodesAndTrail(frame, params, flowNow);
        diagnostics.seededIslands += seedDynamicUnpopulatedIslands(frame, params);
        simulateTemporalFrame(frame, params, f, budget);
        storeFrameSnapshot(frame, f, hash, params.renderStyle, f == requested, layers, f != requested);
    }
}

bool CurlweaveEngine::prepareCarry(const FrameContext& frame, const AlphaMass& from, const AlphaMass& to) {
    // The rigid estimate the flow falls back on without a GPU, over all the frames in between:
    // none for a collider that changed its mass too much to have moved rigidly.
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    if (!centroidShiftBetween(from, to, shiftX, shiftY) || (shiftX == 0.0f && shiftY == 0.0f)) return false;
    const size_t pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    flowField.resize(pixels * 2);
    for (size_t p = 0; p < pixels; ++p) {
        flowField[p * 2] = shiftX;
        flowField[p * 2 + 1] = shiftY;
    }
    return true;
}

bool CurlweaveEngine::frameSettled(const FrameContext& frame, const EngineParams& params,
                                   const FrameStepBudget& budget) const {
    const EngineDiagnostics& d = frame.diagnostics;
    if (d.cacheHit || d.splits != 0 || d.activeNodes == 0 || budget.n < 1) return false;
    if (params.maxNodes <= 0 || nodes.size() >= static_cast<size_t>(params.maxNodes)) return false;
    const int first = firstSubStepOfFrame(params.baseSteps, params.frameIndex, budget.n);
    return deriveSubStepQuantities(params, frame.width, frame.height, first, nodes.size(), frame.useAlphaDomain,
                                   frame.field.size())
        .settling;
}

void CurlweaveEngine::computeRequestedFrameFlow(const FrameContext& frame, const LayerBufferView& prevCollider) {
    const int width = frame.width;
    const int height = frame.height;
    // A collider that did not move: the previous image is the current one, whose centroid shift
    // is exactly zero, so without a dense estimate the field is all zero and neither the unpack
    // nor the scan is needed.
    if (!(metal && metal->isValid()) && frame.scratch.fields.colliderMatches(prevCollider, width, height)) {
        flowField.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 2, 0.0f);
        return;
    }
    unpackLayerToRGBA(prevCollider, width, height, prevColliderRGBA, frame.parallel);
    computeOpticalFlow(width, height);
}

void CurlweaveEngine::simulateTemporalFrame(const FrameContext& frame, const EngineParams& params, int frameIndex,
                                            const FrameStepBudget& budget) {
    const EngineParams frameParams = makeFrameParams(params, frameIndex, budget);
    advanceSubSteps(frame, frameParams, firstSubStepOfFrame(params.baseSteps, frameIndex, budget.n), budget.n,
                    kFrameStampWeight);
}

void CurlweaveEngine::storeFrameSnapshot(const FrameContext& frame, int frameIndex, uint64_t hash, int renderStyle,
                                         bool discardLater, const SimulatedLayers& layers, bool caughtUp) {
    CachedFrameSnapshot snapshot;
    snapshot.frame = frameIndex;
    snapshot.hash = hash;
    assignInChunks(snapshot.nodes, nodes, frame.parallel);
    snapshot.layers = layers;
    snapshot.caughtUp = caughtUp;
    if (renderStyle == RenderStyle::Trail) {
        snapshot.trailWidth = trailWidth;
        snapshot.trailHeight = trailHeight;
        assignInChunks(snapshot.trail, trail, frame.parallel);
    }
    cache.storeSnapshot(frameIndex, std::move(snapshot), discardLater);
}

void CurlweaveEngine::resetTrail(const FrameContext& frame) {
    trailWidth = frame.width;
    trailHeight = frame.height;
    trail.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4, 0.0f);
}

}  // namespace curlweave
