/*
 * Rebuilds a simulation state by issuing a given list of sub-step runs on a throwaway engine, and
 * compares the outcome with the state another engine reached. A starting state comes from stateOf
 * or cachedState, passes through replayRuns and ends in sameState. The throwaway engine copies its
 * images and fields from an engine that has already evaluated its frame, so the replay must come
 * after that evaluation. The next loop identifier travels with the state because new lines take
 * their number from it, but sameState does not compare it.
 */
#include "engine/driver_replay.h"

#include <cstring>
#include <utility>

#include "render/effect_render.h"

namespace curlweave::test {

SimulationState stateOf(const CurlweaveEngine& engine) {
    return SimulationState{engine.nodes, engine.trailWidth, engine.trailHeight, engine.trail, engine.nextLoopId};
}

SimulationState cachedState(CurlweaveEngine& engine, int frame, uint64_t hash, const SimulationState& had) {
    CachedFrameSnapshot snapshot;
    SimulationState state = had;
    // The lookup may answer with an earlier frame, so the frame number is checked as well. A miss
    // marks the test as failed without ending it, and the caller gets `had` back unchanged.
    if (!engine.cache.findClosestPriorSnapshot(frame, hash, snapshot) || snapshot.frame != frame) {
        ADD_FAILURE() << "no snapshot of frame " << frame;
        return state;
    }
    state.nodes = std::move(snapshot.nodes);
    // Size and pixels are taken together or not at all, so the snapshot's dimensions never end up
    // describing the old buffer.
    if (!snapshot.trail.empty()) {
        state.trailWidth = snapshot.trailWidth;
        state.trailHeight = snapshot.trailHeight;
        state.trail = std::move(snapshot.trail);
    }
    return state;
}

SimulationState replayRuns(const CurlweaveEngine& frameOf, const EngineParams& params, int width, int height,
                           bool useAlphaDomain, const SimulationState& start, const std::vector<DriverRun>& runs) {
    CurlweaveEngine engine;
    engine.sourceRGBA = frameOf.sourceRGBA;
    engine.sdfField = frameOf.sdfField;
    engine.islands = frameOf.islands;
    engine.flowField = frameOf.flowField;
    engine.nodes = start.nodes;
    engine.trailWidth = start.trailWidth;
    engine.trailHeight = start.trailHeight;
    engine.trail = start.trail;
    engine.nextLoopId = start.nextLoopId;
    EngineDiagnostics diagnostics;
    for (const DriverRun& run : runs) {
        // A new copy for each run keeps one run's time, step size and split rate out of the next,
        // and leaves `params` unaltered for the render at the end.
        EngineParams p = params;
        p.timeSeconds = run.timeSeconds;
        p.stepSize = run.stepSize;
        p.splitRate = run.splitRate;
        if (run.seeded) {
            engine.seedInitialTopology(p, width, height, useAlphaDomain);
            if (p.renderStyle == 3) {
                engine.trailWidth = width;
                engine.trailHeight = height;
                engine.trail.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
            }
        } else {
            // Lines seeded here are not moved by this run's advection, which is already done;
            // swapping the calls could give other nodes.
            engine.advectNodesAndTrail(p, width, height, run.flow);
            engine.seedDynamicUnpopulatedIslands(p, width, height);
        }
        engine.advanceSubSteps(p, width, height, run.firstStep, run.stepCount, useAlphaDomain, run.stampWeight,
                               diagnostics);
    }
    // The frame's render, which in the trail style stamps the trail once more.
    renderEffectBuffer(params, engine.nodes, engine.sourceRGBA, width, height, engine.trailWidth, engine.trailHeight,
                       engine.trail, engine.effectRGBA);
    return stateOf(engine);
}

::testing::AssertionResult sameState(const SimulationState& expected, const SimulationState& actual) {
    if (expected.nodes.size() != actual.nodes.size()) {
        return ::testing::AssertionFailure() << expected.nodes.size() << " node records expected, "
                                             << actual.nodes.size() << " found";
    }
    for (size_t i = 0; i < expected.nodes.size(); ++i) {
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different. The
        // size check above keeps index i valid in both arrays.
        if (std::memcmp(&expected.nodes[i], &actual.nodes[i], sizeof(NodeRecord)) != 0) {
            return ::testing::AssertionFailure() << "node record " << i << " differs";
        }
    }
    if (expected.trailWidth != actual.trailWidth || expected.trailHeight != actual.trailHeight ||
        expected.trail.size() != actual.trail.size()) {
        return ::testing::AssertionFailure() << "trail " << expected.trailWidth << "x" << expected.trailHeight
                                             << " expected, " << actual.trailWidth << "x" << actual.trailHeight
                                             << " found";
    }
    // Empty trails are skipped because data() of an empty vector may be null, which memcmp does
    // not accept.
    if (!expected.trail.empty() &&
        std::memcmp(expected.trail.data(), actual.trail.data(), expected.trail.size() * sizeof(float)) != 0) {
        return ::testing::AssertionFailure() << "the trails differ";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace curlweave::test
