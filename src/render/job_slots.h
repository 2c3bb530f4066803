#pragma once
// Items counted per job into bins (tiles, rows), then placed by the same jobs: the counts turned
// into offsets bin by bin and, within a bin, in job order, so that every bin holds its items in
// their order whichever thread placed them.

#include <cstddef>
#include <vector>

namespace curlweave::render {

// jobSlots[job · bins + bin] holds that job's count for the bin and becomes its first slot;
// binStart gets the bins + 1 offsets of the bins. Returns the total.
inline size_t countsToSlots(std::vector<size_t>& jobSlots, int jobs, size_t bins, std::vector<size_t>& binStart) {
    binStart.resize(bins + 1);
    size_t next = 0;
    for (size_t bin = 0; bin < bins; ++bin) {
        binStart[bin] = next;
        for (int job = 0; job < jobs; ++job) {
            size_t& slot = jobSlots[static_cast<size_t>(job) * bins + bin];
            const size_t count = slot;
            slot = next;
            next += count;
        }
    }
    binStart[bins] = next;
    return next;
}

}  // namespace curlweave::render
