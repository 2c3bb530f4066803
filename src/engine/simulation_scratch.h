#pragma once
// Work arrays of one sub-step, owned by the engine and reused so that a sub-step allocates
// nothing in steady state.

#include <cstdint>
#include <vector>

namespace curlweave {

struct SimulationScratch {
    std::vector<int32_t> cellHeads;
    std::vector<int32_t> nodeNextInCell;
};

}  // namespace curlweave
