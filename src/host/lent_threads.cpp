#include "host/lent_threads.h"

#include <algorithm>

namespace curlweave {
namespace {

struct Jobs {
    void* context;
    HostThreads::Job job;
    int threadCount;
};

PF_Err runJob(void* refcon, int32_t thread, int32_t iteration, int32_t) {
    const Jobs& jobs = *static_cast<const Jobs*>(refcon);
    // An index outside the count would reach past per-worker scratch; the job is refused
    // instead, and the runner runs every refused job on the calling thread afterwards.
    if (thread < 0 || thread >= jobs.threadCount) return PF_Err_BAD_CALLBACK_PARAM;
    jobs.job(jobs.context, thread, iteration);
    return PF_Err_NONE;
}

}  // namespace

LentThreads::LentThreads(const PF_InData* in_data) : suite_(in_data, PF_ITERATE_SUITE_NAME, PF_ITERATE_SUITE_VERSION) {
    if (suite_.get() != nullptr) threadCount_ = std::clamp(suite_.get()->num_threads(suite_.get()), 1, kMaxThreads);
}

HostThreads LentThreads::threads() {
    if (suite_.get() == nullptr) return HostThreads{};
    return HostThreads{&LentThreads::dispatch, this, threadCount_};
}

bool LentThreads::dispatch(void* self, int jobCount, void* context, HostThreads::Job job) {
    const auto& lent = *static_cast<const LentThreads*>(self);
    Jobs jobs{context, job, lent.threadCount_};
    const PF_IterateSuite1* suite = lent.suite_.get();
    return suite->iterate_generic(suite, jobCount, &jobs, &runJob) == PF_Err_NONE;
}

}  // namespace curlweave
