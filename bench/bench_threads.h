#pragma once
// Threads lent to the engine the way the in-process host lends them to the plug-in: a oneTBB
// arena of n threads (inprocess::WorkerThreads, the arena behind the host's iterate suite)
// behind the engine's HostThreads. Frame and stage benchmarks take the count as their "threads"
// argument, 1, 2, 4, 8 and 0 for every core, and the closing table puts each count in a column.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/parallel_for.h"
#include "engine/curlweave_engine.h"

namespace curlweave::bench {

// ->ArgName("threads") with the counts above.
void threadCounts(benchmark::internal::Benchmark* b);
// Each set of arguments once per count, the count last: {a..., 1}, {a..., 2}, ... {a..., 0}.
void argsWithThreadCounts(benchmark::internal::Benchmark* b, std::initializer_list<std::vector<int64_t>> argSets);

// A benchmark's threads, from its argument at argumentIndex (0: every core). Lent to the
// engine's stage entry points (when an engine is given) until this object goes; runner() has
// them for stage functions that take a runner. Records the count as the "threads" counter.
class BenchThreads {
public:
    BenchThreads(benchmark::State& state, int argumentIndex, CurlweaveEngine* engine = nullptr);
    ~BenchThreads();
    BenchThreads(const BenchThreads&) = delete;
    BenchThreads& operator=(const BenchThreads&) = delete;

    const HostThreads& threads() const { return threads_; }
    ParallelRunner& runner() { return runner_; }

private:
    HostThreads threads_;
    ParallelRunner runner_;
    CurlweaveEngine* engine_;
};

}  // namespace curlweave::bench
