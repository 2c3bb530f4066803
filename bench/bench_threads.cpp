#include "bench_threads.h"

#include <map>
#include <memory>

#include "inprocess_host/worker_threads.h"

namespace curlweave::bench {
namespace {

constexpr int64_t kThreadCounts[] = {1, 2, 4, 8, 0};

// The engine's jobs on the arena's threads, each with its slot as thread index: what the host's
// iterate suite and the plug-in's trampoline over it amount to.
bool dispatchOnArena(void* host, int jobCount, void* context, HostThreads::Job job) {
    static_cast<inprocess::WorkerThreads*>(host)->parallelFor(jobCount, 1, [&](int begin, int end, int thread) {
        for (int i = begin; i < end; ++i) job(context, thread, i);
    });
    return true;
}

// One arena per count, made on first use and kept for the run (as a host keeps its threads).
inprocess::WorkerThreads& arenaOf(int count) {
    static std::map<int, std::unique_ptr<inprocess::WorkerThreads>> arenas;
    auto& arena = arenas[count];
    if (!arena) arena = std::make_unique<inprocess::WorkerThreads>(count);
    return *arena;
}

}  // namespace

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads");
    for (const int64_t n : kThreadCounts) b->Arg(n);
}

void argsWithThreadCounts(benchmark::internal::Benchmark* b, std::initializer_list<std::vector<int64_t>> argSets) {
    for (const std::vector<int64_t>& args : argSets) {
        for (const int64_t n : kThreadCounts) {
            std::vector<int64_t> all = args;
            all.push_back(n);
            b->Args(all);
        }
    }
}

BenchThreads::BenchThreads(benchmark::State& state, int argumentIndex, CurlweaveEngine* engine) : engine_(engine) {
    inprocess::WorkerThreads& arena = arenaOf(static_cast<int>(state.range(argumentIndex)));
    threads_ = HostThreads{&dispatchOnArena, &arena, arena.count()};
    runner_.lend(threads_);
    if (engine_ != nullptr) engine_->lendThreads(threads_);
    state.counters["threads"] = arena.count();
}

BenchThreads::~BenchThreads() {
    if (engine_ != nullptr) engine_->reclaimThreads();
}

}  // namespace curlweave::bench
