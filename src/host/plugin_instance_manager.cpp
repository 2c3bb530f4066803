/*
 * Hands out instance identifiers and maps them to shared states. One mutex guards the map and the
 * access clock, while the identifier counter is atomic, so allocating or reserving needs no lock.
 * Each getOrCreate call stamps its state from the clock; the lowest stamp is evicted when the map
 * is full and the highest answers latestActiveInstance. Callers receive shared pointers, so a
 * state dropped from the map lives on until its last holder lets go.
 */
#include "host/plugin_instance_manager.h"

#include <limits>
#include <utility>
#include <vector>

#include "log/curlweave_logger.h"

namespace curlweave {

PluginInstanceManager& PluginInstanceManager::instance() {
    // Built on the first call; the language makes that initialisation thread-safe.
    static PluginInstanceManager manager;
    return manager;
}

uint32_t PluginInstanceManager::allocateInstanceID() {
    uint32_t id = nextInstanceID.fetch_add(1, std::memory_order_relaxed);
    // Only after 2^32 allocations (or a restored identifier near the top) does the counter wrap;
    // 0 must still never be handed out.
    while (id == 0) id = nextInstanceID.fetch_add(1, std::memory_order_relaxed);
    return id;
}

void PluginInstanceManager::reserveInstanceID(uint32_t restoredID) {
    // 0 is never handed out anyway, and for the largest value the + 1 below would wrap to 0.
    if (restoredID == 0 || restoredID == std::numeric_limits<uint32_t>::max()) return;
    const uint32_t above = restoredID + 1;
    // With the counter at 3, restoring 7 raises it to 8; at 10 it stays. A failed exchange reloads
    // current, so a concurrent allocation is never undone.
    uint32_t current = nextInstanceID.load(std::memory_order_relaxed);
    // Atomic maximum: the sequence commands allocate without the registry mutex.
    while (current < above &&
           !nextInstanceID.compare_exchange_weak(current, above, std::memory_order_relaxed)) {
    }
}

std::shared_ptr<InstanceState> PluginInstanceManager::getOrCreate(uint32_t id) {
    // Declared before the lock: an evicted state whose last reference was ours (and its engine)
    // is destroyed after the registry mutex is released.
    std::shared_ptr<InstanceState> evicted;
    std::lock_guard<std::mutex> lock(registryMutex);
    // Safe under the lock because allocateInstanceID does not take the mutex.
    if (id == 0) id = allocateInstanceID();

    if (auto found = instances.find(id); found != instances.end()) {
        // The clock grows on each stamp, so no two states share a value and the eviction order is
        // unambiguous.
        found->second->lastAccess = ++accessClock;
        return found->second;
    }

    if (instances.size() >= kMaxInstances) {
        auto oldest = instances.begin();
        for (auto it = instances.begin(); it != instances.end(); ++it) {
            if (it->second->lastAccess < oldest->second->lastAccess) oldest = it;
        }
        CURLWEAVE_LOG(INFO, "PluginInstanceManager: evicting LRU instanceID=%u", oldest->first);
        // An evicted identifier that is asked for again gets a new state with a new engine.
        evicted = std::move(oldest->second);
        instances.erase(oldest);
    }

    auto state = std::make_shared<InstanceState>(id);
    state->lastAccess = ++accessClock;
    instances.emplace(id, state);
    CURLWEAVE_LOG(INFO, "PluginInstanceManager: created instanceID=%u (active instances=%zu)", id, instances.size());
    return state;
}

// Neither evicts nor restamps a state it finds; its caller uses it only on an empty map, so the
// size limit holds.
std::shared_ptr<InstanceState> PluginInstanceManager::getOrCreateUnlocked(uint32_t id) {
    if (auto found = instances.find(id); found != instances.end()) return found->second;
    auto state = std::make_shared<InstanceState>(id);
    state->lastAccess = ++accessClock;
    instances.emplace(id, state);
    return state;
}

std::shared_ptr<InstanceState> PluginInstanceManager::latestActiveInstance() {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (instances.empty()) return getOrCreateUnlocked(1);  // 1 directly: the counter does not move
    auto latest = instances.begin();
    for (auto it = instances.begin(); it != instances.end(); ++it) {
        if (it->second->lastAccess > latest->second->lastAccess) latest = it;
    }
    // Returned without a new stamp, so looking up the latest state does not alter the eviction
    // order.
    return latest->second;
}

void PluginInstanceManager::clearAll() {
    std::vector<std::shared_ptr<InstanceState>> released;  // destroyed after the unlock
    std::lock_guard<std::mutex> lock(registryMutex);
    CURLWEAVE_LOG(INFO, "PluginInstanceManager: releasing all %zu instances on GlobalSetdown", instances.size());
    // Reserving first means the moves below cannot fail on allocation halfway through.
    released.reserve(instances.size());
    for (auto& entry : instances) released.push_back(std::move(entry.second));
    instances.clear();
}

size_t PluginInstanceManager::size() {
    std::lock_guard<std::mutex> lock(registryMutex);
    return instances.size();
}

bool PluginInstanceManager::contains(uint32_t id) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return instances.count(id) != 0;
}

}  // namespace curlweave
