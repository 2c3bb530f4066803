#pragma once
// Grown patterns inside a disc of the 1920×1080 frame (and the usual differential-line setting
// without a domain), grown once per process and shared by the sub-step and stage benchmarks.

#include <memory>
#include <vector>

#include "base/engine_params.h"
#include "base/node_record.h"
#include "engine/curlweave_engine.h"

namespace curlweave::bench {

struct GrownCase {
    EngineParams params;
    bool useAlphaDomain = true;
    std::unique_ptr<CurlweaveEngine> engine;  // holds the field, islands and scratch
    std::vector<NodeRecord> grown;
    int nextLoopId = 1;
    int stepIndex = 0;                        // the sub-step that follows the growth
};

// kind 0: disc, near length 4; 1: disc, near length 3; 2: near 2, far 40, no domain. Grown to
// about target nodes on first use, kept for the run.
GrownCase& grownCase(int kind, int target);

}  // namespace curlweave::bench
