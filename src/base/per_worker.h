#pragma once
// Scratch each lent thread owns while a stage's jobs run: one T per thread index, made ready
// from the runner's thread count before the stage and kept from frame to frame, so no job
// allocates in steady state and no two running jobs share one. Slots sit on cache lines of their
// own, so a job growing its buffers does not stall a neighbour writing next to it.
//
//     scratch.rows.prepare(frame.parallel);
//     frame.parallel.forEach(jobs, [&](int job, int thread) { RowScratch& mine = scratch.rows[thread]; ... });

#include <cstddef>
#include <vector>

#include "base/check.h"
#include "base/parallel_for.h"

namespace curlweave {

template <typename T>
class PerWorker {
public:
    // One slot per thread index below threadCount (at least one). Slots are only ever added, so
    // a host lending fewer threads this frame keeps the memory the others grew.
    void prepare(int threadCount) {
        active_ = threadCount > 1 ? static_cast<size_t>(threadCount) : 1;
        if (slots_.size() < active_) slots_.resize(active_);
    }
    void prepare(const ParallelRunner& runner) { prepare(runner.threadCount()); }

    // Slots ready for this stage: the thread indices it may be given.
    int size() const { return static_cast<int>(active_); }

    T& operator[](int thread) {
        CURLWEAVE_DCHECK(thread >= 0 && static_cast<size_t>(thread) < active_);
        return slots_[static_cast<size_t>(thread)].value;
    }
    const T& operator[](int thread) const {
        CURLWEAVE_DCHECK(thread >= 0 && static_cast<size_t>(thread) < active_);
        return slots_[static_cast<size_t>(thread)].value;
    }

    // f(slot) for the ready slots in thread order, e.g. to clear them or merge what they
    // counted. A merge that must not depend on the thread count sums per job, not per slot.
    template <typename F>
    void forEachSlot(F&& f) {
        for (size_t i = 0; i < active_; ++i) f(slots_[i].value);
    }

private:
    struct alignas(64) Slot {
        T value{};
    };
    std::vector<Slot> slots_;
    size_t active_ = 0;
};

}  // namespace curlweave
