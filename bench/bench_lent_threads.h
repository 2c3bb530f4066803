#pragma once
// Threads lent to the field stages the way a host lends its render threads, for timing them on
// 1, 2, 4 and 8 threads. The workers spin briefly between dispatches, as a host's worker pool
// does while a frame is in flight, so that a stage cut into many short dispatches (the chamfer
// wavefront) is timed by its own work rather than by thread wake-ups.

#include "base/parallel_for.h"

namespace curlweave::bench {

// count threads in all, the calling thread included; 1 (or less) lends none, so the stages run
// inline exactly as without a host. One pool per count, kept for the run.
HostThreads lentBenchThreads(int count);

}  // namespace curlweave::bench
