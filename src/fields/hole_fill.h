#pragma once
// Closing the holes of the collider shape: non-solid pixels that no 4-connected path of
// non-solid pixels links to the image border become solid, so that nothing grows inside them.

#include <cstdint>
#include <vector>

namespace curlweave {

// Reused between calls; one per thread of work.
struct HoleFillScratch {
    struct Run {
        int32_t x0;      // first column of a horizontal run of non-solid pixels
        int32_t x1;      // one past its last column
        int32_t parent;  // union-find link between touching runs
        int32_t border;  // 1 when the run's set reaches the image border (valid at roots)
    };
    std::vector<Run> runs;
    std::vector<int32_t> rowFirstRun;  // runs of row y are [rowFirstRun[y], rowFirstRun[y + 1])
};

// mask holds width × height bytes whose bit kShapeSolid marks the shape. Gives the same set as
// a breadth-first flood from the border pixels, but works on runs of pixels: a flood touches
// every outside pixel once through a queue, runs touch it once in a straight scan.
void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch);

}  // namespace curlweave
