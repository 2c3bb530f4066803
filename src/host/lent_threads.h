#pragma once
// The host's render threads for one render call, as the engine's parallel runner takes them:
// the iterate suite when the host has one, run through a trampoline; without it the engine
// runs everything on the calling thread, exactly as it would with no threads at all.

#include "base/parallel_for.h"
#include "host/host_suites.h"
#include "platform/effect_iterate_suite.h"

namespace curlweave {

class LentThreads {
public:
    // A host's count beyond this is taken as this many: per-worker scratch is sized by it.
    static constexpr int kMaxThreads = 256;

    explicit LentThreads(const PF_InData* in_data);
    LentThreads(const LentThreads&) = delete;
    LentThreads& operator=(const LentThreads&) = delete;

    // Valid while this object lives; HostThreads{} (inline) without the suite.
    HostThreads threads();

private:
    // HostThreads::Dispatch over iterate_generic: true when the host ran every job.
    static bool dispatch(void* self, int jobCount, void* context, HostThreads::Job job);

    OptionalSuite<PF_IterateSuite1> suite_;
    int threadCount_ = 1;
};

}  // namespace curlweave
