#include "bench_grown_case.h"

#include <cstdio>
#include <map>
#include <utility>

#include "bench_support.h"
#include "gpu/kernel_source.h"
#include "scenario/grown_pattern.h"

namespace curlweave::bench {
namespace {

// Stateless mode never settles, so growth goes on to the target and the timed sub-step runs
// every phase on mobile nodes (the most expensive case). The node budget is raised so that
// growth, not the budget, decides the size.
EngineParams discParams(float nearl) {
    EngineParams params;
    params.simulationMode = 2;
    params.maxNodes = 100000;
    params.nearl = nearl;
    return params;
}

}  // namespace

GrownCase& grownCase(int kind, int target) {
    static std::map<std::pair<int, int>, std::unique_ptr<GrownCase>> cache;
    auto& slot = cache[{kind, target}];
    if (slot) return *slot;
    slot = std::make_unique<GrownCase>();
    GrownCase& c = *slot;
    c.engine = std::make_unique<CurlweaveEngine>();
    c.engine->metal = std::make_unique<CurlweaveMetal>(nullptr, curlweaveKernelSource());
    if (kind == 0) {
        c.params = discParams(4.0f);
        scenario::setDiscDomain(*c.engine, kWidth, kHeight);
    } else if (kind == 1) {
        c.params = discParams(3.0f);
        scenario::setDiscDomain(*c.engine, kWidth, kHeight);
    } else {
        c.params = discParams(2.0f);
        c.params.farl = 40.0f;
        c.params.seedTopology = 3;
        c.useAlphaDomain = false;
    }
    scenario::growPattern(*c.engine, c.params, kWidth, kHeight, target, c.useAlphaDomain);
    c.engine->compactNodes();
    c.grown = c.engine->nodes;
    c.nextLoopId = c.engine->nextLoopId;
    c.stepIndex = 10000;
    std::fprintf(stderr, "grown pattern kind %d: %zu nodes (target %d)\n", kind, c.grown.size(), target);
    return c;
}

}  // namespace curlweave::bench
