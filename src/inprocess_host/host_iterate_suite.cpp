/*
 * Runs the effect's callback once per index on the host's worker threads and folds the outcomes
 * into one error code. The static functions find their object through host_context in the suite
 * table. A failing iteration does not stop the others; the abort flag does.
 */
#include "inprocess_host/host_iterate_suite.h"

namespace curlweave::inprocess {

HostIterateSuite::HostIterateSuite(WorkerThreads& threads, const std::atomic<bool>& abort)
    : threads_(threads), abort_(abort) {
    suite_.host_context = this;
    suite_.num_threads = &HostIterateSuite::numThreads;
    suite_.iterate_generic = &HostIterateSuite::iterateGeneric;
}

int32_t HostIterateSuite::numThreads(const PF_IterateSuite1* self) {
    if (self == nullptr || self->host_context == nullptr) return 1;
    return static_cast<const HostIterateSuite*>(self->host_context)->threads_.count();
}

PF_Err HostIterateSuite::iterateGeneric(const PF_IterateSuite1* self, int32_t iterations, void* refcon,
                                        PF_IterateFunc fn) {
    if (self == nullptr || self->host_context == nullptr || fn == nullptr || iterations < 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (iterations == 0) return PF_Err_NONE;
    const auto& host = *static_cast<const HostIterateSuite*>(self->host_context);
    std::atomic<PF_Err> firstError{PF_Err_NONE};
    std::atomic<bool> stopped{false};
    // thread: the worker's slot in the host's arena, which no other running iteration has.
    host.threads_.parallelFor(iterations, 1, [&](int begin, int end, int thread) {
        for (int32_t i = begin; i != end; ++i) {
            // Checked before each iteration, so a callback already running finishes, and later
            // ranges stop at their own first check.
            if (host.abort_.load(std::memory_order_relaxed)) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            // Assumed before the call, so a callback that throws is reported as a failure.
            PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            try {
                err = fn(refcon, thread, i, iterations);
            } catch (...) {
                // Nothing may unwind through the host's threads into another call.
            }
            if (err != PF_Err_NONE) {
                PF_Err none = PF_Err_NONE;
                // Succeeds only while no error is stored, so the earliest failure to arrive is
                // kept, whatever its index.
                firstError.compare_exchange_strong(none, err);
            }
        }
    });
    // An iteration's error takes precedence over a cancel.
    if (const PF_Err err = firstError.load(); err != PF_Err_NONE) return err;
    return stopped.load() ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

}  // namespace curlweave::inprocess
