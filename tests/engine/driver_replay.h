#pragma once
// The frame driver's runs, replayed by hand. Each run of sub-steps the driver makes has its own
// first sub-step index, count, parameter copy (time, step size, split rate) and stamp weight,
// and starts either from fresh lines (the pre-roll, a stateless frame) or from the frame's
// advection and island seeding (a temporal frame). Replaying the runs a test expects through
// the engine's public entry points, from the state the driver started with, gives the driver's
// state bit for bit exactly when the driver made those runs: so tests see the sub-step
// numbering and the per-frame parameters without the engine recording anything for them.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/engine_params.h"
#include "base/node_record.h"
#include "engine/curlweave_engine.h"

namespace curlweave::test {

struct DriverRun {
    bool seeded = false;       // starts from fresh lines (and a fresh trail in the trail style)
    bool flow = false;         // otherwise: the advection moved the nodes along the flow field
    int firstStep = 0;
    int stepCount = 0;
    float timeSeconds = 0.0f;  // the run's parameter copy
    float stepSize = 0.0f;
    float splitRate = 0.0f;
    float stampWeight = 0.0f;
};

// What a run starts from and leaves behind.
struct SimulationState {
    std::vector<NodeRecord> nodes;
    int trailWidth = 0;
    int trailHeight = 0;
    std::vector<float> trail;
    int nextLoopId = 1;
};

SimulationState stateOf(const CurlweaveEngine& engine);
// The state the driver restores from the engine's snapshot of frame under hash, given the
// state it had: the snapshot's nodes, its trail when it holds one, otherwise the trail it had,
// and the next loop identifier it had (snapshots keep neither).
SimulationState cachedState(CurlweaveEngine& engine, int frame, uint64_t hash, const SimulationState& had);

// Runs the runs, in order, on a new engine that has the images and fields of `frameOf`'s last
// frame (the collider did not change on the way), starting from `start`; then renders, as the
// frame does (which stamps the trail once more in the trail style).
SimulationState replayRuns(const CurlweaveEngine& frameOf, const EngineParams& params, int width, int height,
                           bool useAlphaDomain, const SimulationState& start, const std::vector<DriverRun>& runs);

// Bit-identical nodes and trail; the message names the first difference.
::testing::AssertionResult sameState(const SimulationState& expected, const SimulationState& actual);

}  // namespace curlweave::test
