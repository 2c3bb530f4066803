/*
 * Splits each row of a mask into runs of matching pixels and joins the runs of neighbouring rows
 * into components. Bands of rows are scanned in parallel into lists of their own, which the
 * calling thread then joins in row order, giving each run its final index. Uniting needs those
 * indices and the row table, so it comes after the scan. A component is known by its root run, and
 * only the root's value speaks for the whole set.
 */
#include "fields/mask_runs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace curlweave {
namespace {

constexpr size_t kRunRowsPerJob = 128;  // about 30 µs of scanning at 1920 pixels a row

// The first column from x on (below width) where (byte & bit) != skip; 8 bytes at a time over
// the long uniform stretches.
int skipWhile(const uint8_t* row, int x, int width, uint8_t bit, uint8_t skip) {
    // The multiplication copies the bit into all eight bytes, so bit 8 becomes 0x0808080808080808.
    // skip must be either 0 or the bit itself, or no byte could match.
    const uint64_t bits = 0x0101010101010101ull * bit;
    const uint64_t uniform = 0x0101010101010101ull * skip;
    while (x + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        // The word holds at least one byte that ends the stretch. x stays at its start and the
        // byte loop below finds the exact column.
        if ((word & bits) != uniform) break;
        x += 8;
    }
    while (x < width && (row[x] & bit) == skip) ++x;
    return x;
}

}  // namespace

void findMaskRuns(const uint8_t* mask, int width, int height, uint8_t bit, bool set, MaskRuns& out,
                  ParallelRunner& parallel) {
    out.runs.clear();
    // One entry more than there are rows, all zero, so that an empty mask reads as having no runs.
    out.rowFirstRun.assign(static_cast<size_t>(std::max(height, 0)) + 1, 0);
    if (width < 1 || height < 1) return;
    const size_t rows = static_cast<size_t>(height);
    const int jobs = jobCountFor(rows, kRunRowsPerJob);
    // The band lists only grow. Those past this call's job count may hold old runs, but the join
    // below stops at jobs.
    if (out.bandRuns.size() < static_cast<size_t>(jobs)) {
        out.bandRuns.resize(static_cast<size_t>(jobs));
        out.bandRowCounts.resize(static_cast<size_t>(jobs));
    }
    const uint8_t inRun = set ? bit : 0;
    const uint8_t outside = set ? 0 : bit;
    parallel.forEach(jobs, [&](int job, int) {
        const JobRange range = jobRange(rows, kRunRowsPerJob, job);
        std::vector<MaskRun>& runs = out.bandRuns[static_cast<size_t>(job)];
        std::vector<int32_t>& counts = out.bandRowCounts[static_cast<size_t>(job)];
        runs.clear();
        counts.clear();
        for (size_t y = range.begin; y < range.end; ++y) {
            const uint8_t* row = mask + y * static_cast<size_t>(width);
            const size_t before = runs.size();
            for (int x = skipWhile(row, 0, width, bit, outside); x < width;
                 x = skipWhile(row, x, width, bit, outside)) {
                const int x0 = x;
                x = skipWhile(row, x, width, bit, inRun);
                // The parent is a placeholder, as a job cannot know how many runs the bands before
                // it will have.
                runs.push_back({x0, x, 0, 0});
            }
            counts.push_back(static_cast<int32_t>(runs.size() - before));
        }
    });
    // The bands in order, each run its own root.
    size_t y = 0;
    for (int job = 0; job < jobs; ++job) {
        const std::vector<MaskRun>& band = out.bandRuns[static_cast<size_t>(job)];
        const std::vector<int32_t>& counts = out.bandRowCounts[static_cast<size_t>(job)];
        const size_t first = out.runs.size();
        out.runs.insert(out.runs.end(), band.begin(), band.end());
        for (size_t r = first; r < out.runs.size(); ++r) out.runs[r].parent = static_cast<int32_t>(r);
        for (int32_t count : counts) {
            // A running sum: rows with 2, 0 and 1 runs give 0, 2, 2, 3, so the empty row gets the
            // empty range [2, 2).
            out.rowFirstRun[y + 1] = out.rowFirstRun[y] + count;
            ++y;
        }
    }
}

void uniteTouchingRuns(MaskRuns& r) {
    std::vector<MaskRun>& runs = r.runs;
    const size_t height = r.rowFirstRun.empty() ? 0 : r.rowFirstRun.size() - 1;
    for (size_t y = 1; y < height; ++y) {
        // Runs of two rows touch (4-connectivity) when their column ranges overlap.
        int32_t i = r.rowFirstRun[y - 1];
        const int32_t iEnd = r.rowFirstRun[y];
        int32_t j = r.rowFirstRun[y];
        const int32_t jEnd = r.rowFirstRun[y + 1];
        while (i < iEnd && j < jEnd) {
            // The ends are exclusive, so [2, 5) and [5, 8) meet only at a corner and stay apart.
            if (runs[i].x1 <= runs[j].x0) {
                ++i;
            } else if (runs[j].x1 <= runs[i].x0) {
                ++j;
            } else {
                uniteRuns(runs, i, j);
                // The run that ends first cannot touch anything further right, while the other may
                // still overlap the next run. Moving on the wrong one would lose that link.
                if (runs[i].x1 < runs[j].x1) ++i;
                else ++j;
            }
        }
    }
}

int32_t findRunRoot(std::vector<MaskRun>& runs, int32_t i) {
    while (runs[i].parent != i) {
        // Each visited run is linked to its grandparent, which shortens later searches. In a chain
        // 5, 3, 1 with root 1, run 5 is linked straight to 1.
        runs[i].parent = runs[runs[i].parent].parent;  // path halving
        i = runs[i].parent;
    }
    return i;
}

void uniteRuns(std::vector<MaskRun>& runs, int32_t a, int32_t b) {
    int32_t ra = findRunRoot(runs, a);
    int32_t rb = findRunRoot(runs, b);
    if (ra == rb) return;
    // Links thus always lead to a lower index, so no cycle can form and the root is the
    // component's first run in row order.
    if (rb < ra) std::swap(ra, rb);
    runs[rb].parent = ra;
    // Only the root is updated, so a caller has to read the value through findRunRoot after
    // uniting.
    runs[ra].value |= runs[rb].value;
}

}  // namespace curlweave
