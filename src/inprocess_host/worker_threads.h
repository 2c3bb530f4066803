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
//
// TBB stays behind this interface (no TBB header here): its templates are instantiated in one
// file, which the thread-sanitizer build compiles uninstrumented and annotates with the
// hand-overs it makes, because the library itself is not instrumented (see worker_threads.cpp).

#include <functional>
#include <memory>

namespace curlweave::inprocess {

// Work started on the worker threads, waited for later.
class BackgroundTask {
public:
    // Waits for the work; an exception it threw that nobody collected is dropped.
    virtual ~BackgroundTask() = default;
    virtual bool finished() const = 0;
    // Returns once the work has run, rethrowing what it threw (once). The waiting thread works
    // in the arena meanwhile, so with a single thread the work runs then.
    virtual void wait() = 0;
};

class WorkerThreads {
public:
    // count <= 0: every core this process may run on.
    explicit WorkerThreads(int count = 0);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Threads that may run work at once (at least 1); thread indices lie below it.
    int count() const { return count_; }
    // The cores this process may run on, as TBB counts them (affinity mask and cgroup limits).
    static int available();

    // body(begin, end, thread) over pieces of [0, total) of about grain items, spread over the
    // threads; returns when every piece has run. thread is the arena slot of the thread running
    // the piece: below count(), and no other piece running at the same time has it. Work the
    // pieces start stays with this call while it waits (isolation): a waiting thread never
    // picks up another caller's task, which could hold it long after its own work is done. An
    // exception from body ends the call early and is rethrown here.
    void parallelFor(int total, int grain, const std::function<void(int begin, int end, int thread)>& body);

    // Runs work on a worker thread (or on whoever waits for it first).
    std::unique_ptr<BackgroundTask> start(std::function<void()> work);

private:
    struct Arena;
    int count_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace curlweave::inprocess
