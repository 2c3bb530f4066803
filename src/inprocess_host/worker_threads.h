#pragma once
// The host's render threads: one oneTBB arena of a fixed size that everything this host runs in
// parallel shares: the effect's iterations lent through the iterate suite, and the renderer's
// own conversions and file writing. Several frames rendered at once therefore never run more
// threads than the arena has; a caller that finds every slot taken hands its work to the arena
// and waits instead of adding a thread.
//
// An explicit arena, not the global one limited by a tbb::global_control: every thread that
// calls into TBB outside an arena gets an implicit arena of its own (sized by the machine, not
// by the limit), so four render threads would each add themselves to the limited worker pool,
// and the slot numbers that become thread indices would not stay below the limit.

#include <oneapi/tbb/task_arena.h>

namespace curlweave::inprocess {

class WorkerThreads {
public:
    // count <= 0: every core this process may run on.
    explicit WorkerThreads(int count = 0);
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Threads that may run work at once (at least 1); thread indices lie below it.
    int count() const { return count_; }
    // The cores this process may run on, as TBB counts them (affinity mask and cgroup limits).
    static int available();

    // Runs f() inside the arena. Work f spawns stays with f while f waits for it (isolation): a
    // waiting thread never picks up a task of another call, which could hold it long after its
    // own work is done.
    template <typename F>
    void run(F&& f) {
        arena_.execute([&] { tbb::this_task_arena::isolate(f); });
    }

    // The slot of the calling thread inside the arena, in [0, count()); -1 outside it.
    static int currentIndex();

private:
    int count_;
    tbb::task_arena arena_;
};

}  // namespace curlweave::inprocess
