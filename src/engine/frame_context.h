#pragma once
// What every phase of one frame works with: the frame's size and domain decision, views of the
// images the driver prepared for it, the engine's frame scratch and the frame's counters. The
// engine builds it once the fields are ready and hands it down, so that no phase reaches into
// the engine for them.
//
// Passed by const reference: what it describes does not change while the phases run. The
// records it refers to (scratch, counters) are theirs to write.

#include <cstdint>
#include <span>

#include "base/engine_diagnostics.h"
#include "base/island_info.h"
#include "base/parallel_for.h"
#include "engine/frame_driver_scratch.h"

namespace curlweave {

struct FrameContext {
    int width;
    int height;
    bool useAlphaDomain;                  // the alpha domain confines the nodes
    std::span<const float> field;         // signed distance, inward x, inward y, interference;
                                          // may be shorter than the frame (then there is none)
    std::span<const float> source;        // the unpacked input layer, 4 floats per pixel
    std::span<const IslandInfo> islands;  // the collider's islands
    FrameDriverScratch& scratch;          // the engine's work memory for the frame
    ParallelRunner& parallel;             // the threads the frame's stages may spread over
    EngineDiagnostics& diagnostics;       // the frame's counters
    uint64_t fieldGeneration = 0;         // nonzero: names this field as it stays until the number
                                          // changes, so a phase may keep what it derived from it;
                                          // 0: the field may differ from any seen before
};

}  // namespace curlweave
