#pragma once
// The effect's 53 parameter definitions after the host's input layer: its user interface, and
// what the host stores in projects. Order, kinds, identifiers and ranges are fixed for good.

#include <array>

#include "host/param_conversion.h"
#include "platform/effect_entry.h"

namespace curlweave {

constexpr int kRegisteredParamCount = kParamCount - 1;  // 53; index 0 comes from the host

// Definition i holds parameter i + 1, cleared and then filled, with id = its index.
std::array<PF_ParamDef, kRegisteredParamCount> buildParameterTable();

}  // namespace curlweave
