#pragma once
// The survey of growth by splitting, run before the pass's first split: see growth_survey.cpp.
// Internal to the simulation code.

#include <cstdint>

#include "engine/sub_step_context.h"

namespace curlweave {

// What a segment start may do, per record (SimulationScratch::segmentKind).
enum SegmentKind : uint8_t {
    kNotEligible = 0,  // inactive, no next node, too short, or settled
    kForcedSplit = 1,  // too long: splits whatever its surroundings, without a draw
    kChanceSplit = 2,  // may split by chance where it has room
};

// For the first step.q.nodeCount records, at the positions after integration: curvature,
// segmentKind and surveyed of every segment, and with collectCrowding the crowding index and
// closeCount / closeEntries of every chance segment. Refreshes the grid's positions first.
// Returns the largest curvature, above zero.
float surveySegments(const SubStepContext& step, bool collectCrowding);

}  // namespace curlweave
