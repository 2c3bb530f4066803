#pragma once
// Closing the holes of the collider shape: non-solid pixels that no 4-connected path of
// non-solid pixels links to the image border become solid, so that nothing grows inside them.

#include <cstdint>
#include <vector>

#include "base/parallel_for.h"
#include "fields/mask_runs.h"

namespace curlweave {

// Reused between calls.
struct HoleFillScratch {
    MaskRuns open;  // runs of non-solid pixels; a run's value is 1 when its set reaches the border
};

// mask holds width × height bytes whose bit kShapeSolid marks the shape. Gives the same set as
// a breadth-first flood from the border pixels, but works on runs of pixels: a flood touches
// every outside pixel once through a queue, runs touch it once in a straight scan. The runs are
// found and the holes filled in bands of rows on the runner's threads; the runs are united in
// row order on the calling thread.
void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch,
                       ParallelRunner& parallel);

// The same inline.
void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch);

}  // namespace curlweave
