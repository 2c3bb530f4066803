#pragma once
// The host's iterate suite: the effect's iterations spread over the host's worker threads.

#include <atomic>

#include "inprocess_host/worker_threads.h"
#include "platform/effect_iterate_suite.h"

namespace curlweave::inprocess {

class HostIterateSuite {
public:
    // abort: while true, iterations not yet started are left out and the call returns
    // PF_Interrupt_CANCEL (a user cancelling a render).
    HostIterateSuite(WorkerThreads& threads, const std::atomic<bool>& abort);
    HostIterateSuite(const HostIterateSuite&) = delete;
    HostIterateSuite& operator=(const HostIterateSuite&) = delete;

    const PF_IterateSuite1* suite() const { return &suite_; }

private:
    static int32_t numThreads(const PF_IterateSuite1* self);
    static PF_Err iterateGeneric(const PF_IterateSuite1* self, int32_t iterations, void* refcon, PF_IterateFunc fn);

    WorkerThreads& threads_;
    const std::atomic<bool>& abort_;
    PF_IterateSuite1 suite_{};
};

}  // namespace curlweave::inprocess
