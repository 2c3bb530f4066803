/*
 * Pairs each state with a newly built engine, so engine starts non-null.
 */
#include "host/instance_state.h"

namespace curlweave {

InstanceState::InstanceState(uint32_t id) : instanceID(id), engine(std::make_unique<CurlweaveEngine>()) {}

InstanceState::~InstanceState() = default;

}  // namespace curlweave
