#pragma once
// The effect's 53 parameter definitions after the host's input layer: its user interface, and
// what the host stores in projects. Order, kinds, identifiers and ranges are fixed for good.

#include <array>

#include "host/host_params.h"
#include "platform/effect_entry.h"

namespace curlweave {

// Definition i holds parameter i + 1 as its row of kHostParams says, cleared and then filled,
// with id = its index.
std::array<PF_ParamDef, kRegisteredParamCount> buildParameterTable();

}  // namespace curlweave
