#include "inprocess_host/worker_threads.h"

#include <oneapi/tbb/info.h>

#include <algorithm>

namespace curlweave::inprocess {

int WorkerThreads::available() { return std::max(1, tbb::info::default_concurrency()); }

// One slot is kept for the calling thread (TBB's default), so the thread that hands work over
// works on it too and the arena asks the pool for count - 1 workers.
WorkerThreads::WorkerThreads(int count) : count_(count > 0 ? count : available()), arena_(count_) {}

int WorkerThreads::currentIndex() {
    const int index = tbb::this_task_arena::current_thread_index();
    return index == tbb::task_arena::not_initialized ? -1 : index;
}

}  // namespace curlweave::inprocess
