#pragma once
// Everything the plug-in keeps for one effect instance: its simulation engine and the lock
// that serialises the instance's renders. Shared between the registry and whoever works on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/curlweave_engine.h"

namespace curlweave {

struct InstanceState {
    explicit InstanceState(uint32_t id);
    ~InstanceState();
    InstanceState(const InstanceState&) = delete;
    InstanceState& operator=(const InstanceState&) = delete;

    const uint32_t instanceID;
    // Reset Simulation presses seen by this state. Written on the host's main thread and read by
    // pre-render on render threads, hence atomic.
    std::atomic<uint32_t> resetCounter{0};
    uint64_t lastAccess = 0;  // registry access clock; guarded by the registry's mutex
    std::mutex renderMutex;   // held by render for exactly one evaluateFrame call
    // Declared last so that it is destroyed first, before the mutex it may still be guarded by.
    std::unique_ptr<CurlweaveEngine> engine;
};

}  // namespace curlweave
