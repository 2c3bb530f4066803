/*
 * Fills enclosed gaps in the mask by working on horizontal runs of non-solid pixels: runs touching
 * the image edge are marked, touching runs are united into sets, and each run whose set carries no
 * mark is written solid.
 */
#include "fields/hole_fill.h"

#include <cstring>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr size_t kFillRowsPerJob = 128;

}  // namespace

void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch,
                       ParallelRunner& parallel) {
    if (width < 1 || height < 1) return;
    MaskRuns& open = scratch.open;
    findMaskRuns(mask.data(), width, height, kShapeSolid, false, open, parallel);
    std::vector<MaskRun>& runs = open.runs;
    const std::vector<int32_t>& rowFirst = open.rowFirstRun;
    for (int y = 0; y < height; ++y) {
        const int32_t edgeRow = (y == 0 || y == height - 1) ? 1 : 0;
        for (int32_t r = rowFirst[y]; r < rowFirst[y + 1]; ++r) {
            // x1 is one past the last pixel, so with width 8 a run of pixels 5 to 7 has x1 = 8 and
            // counts as open. Marks must precede the uniting, because afterwards a set is judged
            // by its root's value alone.
            runs[r].value = edgeRow | (runs[r].x0 == 0 ? 1 : 0) | (runs[r].x1 == width ? 1 : 0);
        }
    }
    uniteTouchingRuns(open);
    // A set's root is its lowest run, so in increasing order every root is settled before the
    // runs below it take its value; afterwards the fill reads values only.
    for (int32_t r = 0; r < static_cast<int32_t>(runs.size()); ++r) runs[r].value = runs[findRunRoot(runs, r)].value;

    const size_t rows = static_cast<size_t>(height);
    // A run lies within one row, so bands write disjoint bytes and need no locking.
    parallel.forEach(jobCountFor(rows, kFillRowsPerJob), [&](int job, int) {
        const JobRange range = jobRange(rows, kFillRowsPerJob, job);
        for (size_t y = range.begin; y < range.end; ++y) {
            uint8_t* row = mask.data() + y * static_cast<size_t>(width);
            for (int32_t r = rowFirst[y]; r < rowFirst[y + 1]; ++r) {
                if (runs[r].value != 0) continue;
                // Replaces the whole byte, so other flag bits of a filled pixel are lost.
                std::memset(row + runs[r].x0, kShapeSolid, static_cast<size_t>(runs[r].x1 - runs[r].x0));
            }
        }
    });
}

void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch) {
    ParallelRunner inlineRunner;
    fillEnclosedHoles(mask, width, height, scratch, inlineRunner);
}

}  // namespace curlweave
