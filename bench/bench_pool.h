#pragma once
// Threads lent to the engine the way a host lends its render threads, for benchmarks that time a
// stage on 1, 2, 4 and 8 threads: a pool of std::threads started once per thread count and kept
// for the run, whose workers and the calling thread take the jobs of each dispatch in turn.

#include "base/parallel_for.h"

namespace curlweave::bench {

// count threads in all, the calling thread included; 1 (or less) lends none, so the stages run
// inline exactly as without a host suite.
HostThreads pooledThreads(int count);

}  // namespace curlweave::bench
