#pragma once
// The process-wide map from instance identifier to InstanceState. The host gives an instance
// nothing but its 8-byte sequence data, so everything heavy lives here, created on first use
// and bounded to kMaxInstances by least-recently-used eviction.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "host/instance_state.h"

namespace curlweave {

class PluginInstanceManager {
public:
    static constexpr size_t kMaxInstances = 8;

    static PluginInstanceManager& instance();

    // Tests build their own registries; the plug-in uses instance().
    PluginInstanceManager() = default;
    PluginInstanceManager(const PluginInstanceManager&) = delete;
    PluginInstanceManager& operator=(const PluginInstanceManager&) = delete;

    // A new identifier: 1, 2, 3, ... Never 0, which means "none yet".
    uint32_t allocateInstanceID();
    // A stored identifier came back from a project: later allocations must never hand it out
    // again, or a newly applied effect would share the reopened instance's engine.
    void reserveInstanceID(uint32_t restoredID);

    // The state of id, created when missing (id 0: under a new identifier). Never empty.
    std::shared_ptr<InstanceState> getOrCreate(uint32_t id);
    // The state used most recently (instance 1 when there is none). Never empty.
    std::shared_ptr<InstanceState> latestActiveInstance();
    void clearAll();

    size_t size();
    bool contains(uint32_t id);

private:
    std::shared_ptr<InstanceState> getOrCreateUnlocked(uint32_t id);  // registryMutex held

    std::mutex registryMutex;
    std::atomic<uint32_t> nextInstanceID{1};
    uint64_t accessClock = 0;
    std::unordered_map<uint32_t, std::shared_ptr<InstanceState>> instances;
};

}  // namespace curlweave
