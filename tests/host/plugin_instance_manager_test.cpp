// The instance registry: creation on first use, least-recently-used eviction beyond eight
// instances, the most recently used instance, clearing, and identifier allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_instance_manager.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

std::string created(uint32_t id, size_t active) {
    return "PluginInstanceManager: created instanceID=" + std::to_string(id) +
           " (active instances=" + std::to_string(active) + ")";
}

std::string evicting(uint32_t id) { return "PluginInstanceManager: evicting LRU instanceID=" + std::to_string(id); }

TEST(PluginInstanceManager, NinthInstanceEvictsTheLeastRecentlyUsed) {
    PluginInstanceManager registry;
    for (uint32_t id = 1; id <= 8; ++id) registry.getOrCreate(id);
    LogCapture log;
    registry.getOrCreate(9);
    const std::string text = log.text();
    const size_t eviction = text.find(evicting(1));
    const size_t creation = text.find(created(9, 8));
    ASSERT_NE(eviction, std::string::npos) << text;
    ASSERT_NE(creation, std::string::npos) << text;
    EXPECT_LT(eviction, creation);
    EXPECT_TRUE(log.contains("[getOrCreate:"));
    EXPECT_FALSE(registry.contains(1));
    EXPECT_EQ(registry.size(), 8u);
}

TEST(PluginInstanceManager, TouchingAnInstanceSparesIt) {
    PluginInstanceManager registry;
    for (uint32_t id = 1; id <= 8; ++id) registry.getOrCreate(id);
    LogCapture log;
    registry.getOrCreate(1);  // found: nothing logged
    EXPECT_EQ(log.text(), "");
    registry.getOrCreate(9);
    EXPECT_TRUE(log.contains(evicting(2)));
    EXPECT_TRUE(registry.contains(1));
    EXPECT_FALSE(registry.contains(2));
}

TEST(PluginInstanceManager, ZeroAsksForANewIdentifier) {
    PluginInstanceManager registry;
    const auto a = registry.getOrCreate(0);
    const auto b = registry.getOrCreate(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->instanceID, 1u);
    EXPECT_EQ(b->instanceID, 2u);
    EXPECT_EQ(registry.getOrCreate(1), a);
}

TEST(PluginInstanceManager, LatestActiveInstance) {
    PluginInstanceManager registry;
    {
        LogCapture log;
        const auto first = registry.latestActiveInstance();
        EXPECT_EQ(first->instanceID, 1u);
        EXPECT_FALSE(log.contains("PluginInstanceManager"));
        // The counter did not move: allocating 1 refers to the same state.
        EXPECT_EQ(registry.getOrCreate(0), first);
    }
    registry.getOrCreate(5);
    const auto three = registry.getOrCreate(3);
    EXPECT_EQ(registry.latestActiveInstance(), three);
    EXPECT_EQ(registry.latestActiveInstance(), three);  // asking does not count as a use
}

TEST(PluginInstanceManager, ClearAllThenRecreate) {
    PluginInstanceManager registry;
    registry.getOrCreate(3)->resetCounter = 5;
    registry.getOrCreate(4);
    LogCapture log;
    registry.clearAll();
    EXPECT_TRUE(log.contains("[clearAll:"));
    EXPECT_TRUE(log.contains("PluginInstanceManager: releasing all 2 instances on GlobalSetdown"));
    EXPECT_EQ(registry.size(), 0u);
    const auto again = registry.getOrCreate(3);
    EXPECT_TRUE(log.contains(created(3, 1)));
    EXPECT_EQ(again->resetCounter.load(), 0u);
}

TEST(PluginInstanceManager, AnEvictedStateLivesWhileHeld) {
    PluginInstanceManager registry;
    auto held = registry.getOrCreate(1);
    std::weak_ptr<InstanceState> watch = held;
    for (uint32_t id = 2; id <= 9; ++id) registry.getOrCreate(id);
    EXPECT_FALSE(registry.contains(1));
    // Still usable by whoever holds it, e.g. a render that was running.
    held->engine->resetSimulation();
    EXPECT_FALSE(watch.expired());
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(PluginInstanceManager, ReservedIdentifiersAreSkipped) {
    PluginInstanceManager registry;
    registry.reserveInstanceID(10);
    EXPECT_EQ(registry.allocateInstanceID(), 11u);
    registry.reserveInstanceID(4);  // below the counter: no change
    EXPECT_EQ(registry.allocateInstanceID(), 12u);
    registry.reserveInstanceID(0);
    EXPECT_EQ(registry.allocateInstanceID(), 13u);
}

TEST(PluginInstanceManager, AllocationNeverYieldsZero) {
    PluginInstanceManager registry;
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    registry.reserveInstanceID(kMax - 1);
    EXPECT_EQ(registry.allocateInstanceID(), kMax);
    EXPECT_EQ(registry.allocateInstanceID(), 1u);  // wrapped past 0
    registry.reserveInstanceID(kMax);  // nothing lies above it
    EXPECT_EQ(registry.allocateInstanceID(), 2u);
}

// Reservations from re-set-up race with allocations from set-up; no identifier is ever given
// twice, and none that was reserved before the allocation began.
TEST(PluginInstanceManager, ConcurrentReserveAndAllocate) {
    PluginInstanceManager registry;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<uint32_t>> allocated(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (t % 2 == 0) registry.reserveInstanceID(static_cast<uint32_t>(i * 7 + t));
                allocated[static_cast<size_t>(t)].push_back(registry.allocateInstanceID());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        const auto& list = allocated[static_cast<size_t>(t)];
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
        for (int i = 0; t % 2 == 0 && i < kPerThread; ++i) {
            EXPECT_GT(list[static_cast<size_t>(i)], static_cast<uint32_t>(i * 7 + t));
        }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(all.count(0), 0u);
}

// Through the entry point: nine set-ups evict the first instance; global set-down clears the
// registry and a later frame creates its instance anew.
class RegistryThroughEffectMain : public HostTest {};

TEST_F(RegistryThroughEffectMain, EvictionAndRecreation) {
    std::vector<std::unique_ptr<inprocess::HostedInstance>> instances;
    for (int i = 0; i < 8; ++i) instances.push_back(makeInstance());
    const uint32_t first = storedID(*instances.front());
    LogCapture log;
    instances.push_back(makeInstance());
    EXPECT_TRUE(log.contains(evicting(first)));
    EXPECT_TRUE(log.contains(created(storedID(*instances.back()), 8)));

    ASSERT_EQ(host.globalSetdown().err, PF_Err_NONE);
    EXPECT_TRUE(log.contains("releasing all 8 instances on GlobalSetdown"));
    FrameRecorder recorder;
    ASSERT_EQ(instances[3]->renderFrame(0).renderErr, PF_Err_NONE);
    EXPECT_TRUE(log.contains(created(storedID(*instances[3]), 1)));
    // A frame of the evicted instance brings it back too, as a fresh state.
    ASSERT_EQ(instances.front()->renderFrame(0).renderErr, PF_Err_NONE);
    EXPECT_TRUE(log.contains(created(first, 2)));
}

}  // namespace
}  // namespace curlweave::test
