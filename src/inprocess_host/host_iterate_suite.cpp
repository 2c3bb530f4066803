#include "inprocess_host/host_iterate_suite.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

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
    // The hand-over of the effect's data to the workers and back goes through TBB's scheduler,
    // which the thread sanitizer cannot see into; these two atomics state it in code it sees.
    std::atomic<bool> published{false};
    std::atomic<int32_t> finished{0};
    published.store(true, std::memory_order_release);
    host.threads_.run([&] {
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, iterations), [&](const tbb::blocked_range<int32_t>& range) {
            (void)published.load(std::memory_order_acquire);
            // The arena has threads_.count() slots, so the slot is a thread index no other
            // iteration running at the same time has.
            const int32_t thread = WorkerThreads::currentIndex();
            for (int32_t i = range.begin(); i != range.end(); ++i) {
                if (host.abort_.load(std::memory_order_relaxed)) {
                    stopped.store(true, std::memory_order_relaxed);
                    break;
                }
                PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
                try {
                    err = fn(refcon, thread, i, iterations);
                } catch (...) {
                    // Nothing may unwind through the host's threads into another call.
                }
                if (err != PF_Err_NONE) {
                    PF_Err none = PF_Err_NONE;
                    firstError.compare_exchange_strong(none, err);
                }
            }
            finished.fetch_add(static_cast<int32_t>(range.size()), std::memory_order_acq_rel);
        });
    });
    (void)finished.load(std::memory_order_acquire);
    if (const PF_Err err = firstError.load(); err != PF_Err_NONE) return err;
    return stopped.load() ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

}  // namespace curlweave::inprocess
