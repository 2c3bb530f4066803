#pragma once
// The 4-connected components of one kind of pixel of a shape mask, as horizontal runs joined by
// union-find: the runs of each row are found in bands of rows on the runner's threads, then
// runs of neighbouring rows are united in row order on the calling thread. Hole filling (components of open pixels)
// and the island search (components of solid pixels) both start from it.

#include <cstdint>
#include <vector>

#include "base/parallel_for.h"

namespace curlweave {

struct MaskRun {
    int32_t x0;      // first column of the run
    int32_t x1;      // one past its last column
    int32_t parent;  // union-find link; a root links to itself
    int32_t value;   // for the caller: merged into the root by unite as an OR
};

// Reused between calls.
struct MaskRuns {
    std::vector<MaskRun> runs;                        // all runs, row by row, left to right
    std::vector<int32_t> rowFirstRun;                 // runs of row y are [rowFirstRun[y], rowFirstRun[y + 1])
    std::vector<std::vector<MaskRun>> bandRuns;       // per job: the runs of its band of rows
    std::vector<std::vector<int32_t>> bandRowCounts;  // per job: how many runs each of its rows has
};

// The runs of the pixels whose `bit` is set (set = true) or clear (set = false), each its own
// set with value 0. The caller may give the runs values, then unite them.
void findMaskRuns(const uint8_t* mask, int width, int height, uint8_t bit, bool set, MaskRuns& out,
                  ParallelRunner& parallel);

// Unites every run with the runs of the row above whose columns overlap its own, row by row.
void uniteTouchingRuns(MaskRuns& runs);

// Root of run i (halving the path on the way).
int32_t findRunRoot(std::vector<MaskRun>& runs, int32_t i);

// Joins the sets of runs a and b; the lower root index becomes the root, taking the OR of values.
void uniteRuns(std::vector<MaskRun>& runs, int32_t a, int32_t b);

}  // namespace curlweave
