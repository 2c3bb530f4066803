/*
 * Exercises the snapshot cache and the engine's restore step through their public calls. The tests
 * store small snapshots keyed by frame and hash, then read them back with a lookup that takes the
 * nearest frame at or before the one asked for. A tag in the first node's x shows which store a
 * result came from, so an overwrite or a shared buffer is noticed. Other tests force eviction by
 * count and by estimated bytes, drop frames by invalidation while capturing the log, and hand
 * snapshots to an engine to see which buffers it takes over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/curlweave_engine.h"
#include "engine/timeline_cache.h"
#include "support/log_capture.h"

namespace curlweave {
namespace {

// The two values only have to differ: a snapshot stored under one must not turn up in a lookup
// with the other.
constexpr uint64_t kHash = 0x1234;
constexpr uint64_t kOtherHash = 0x9999;

// A snapshot whose first node's x tells which store it came from.
CachedFrameSnapshot makeSnapshot(int frame, uint64_t hash, float tag, size_t nodeCount = 1) {
    CachedFrameSnapshot s;
    s.frame = frame;
    s.hash = hash;
    // The trail stays empty, so nodeCount alone sets the estimated size that the memory tests rely
    // on. With 0 nodes there is nothing to tag.
    s.nodes.resize(nodeCount);
    if (!s.nodes.empty()) s.nodes[0].x = tag;
    return s;
}

// Reads the tag of exactly this frame. The lookup may fall back to an earlier frame, so the frame
// number is compared too; without that, a dropped frame would report its predecessor's tag.
// Returns -1 for no exact hit and -2 for a snapshot without nodes, so real tags must not be
// negative.
float tagOf(TimelineCacheManager& cache, int frame, uint64_t hash = kHash) {
    CachedFrameSnapshot out;
    if (!cache.findClosestPriorSnapshot(frame, hash, out) || out.frame != frame) return -1.0f;
    return out.nodes.empty() ? -2.0f : out.nodes[0].x;
}

TEST(TimelineCache, DiscardLaterDropsLaterFramesAndOverwrites) {
    TimelineCacheManager cache;
    for (int f = 3; f <= 10; ++f) cache.storeSnapshot(f, makeSnapshot(f, kHash, 1.0f), false);
    // Frame 5 is replaced and 6 to 10 go, which leaves 3, 4 and 5.
    cache.storeSnapshot(5, makeSnapshot(5, kHash, 2.0f), true);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(tagOf(cache, 3), 1.0f);
    EXPECT_EQ(tagOf(cache, 4), 1.0f);
    EXPECT_EQ(tagOf(cache, 5), 2.0f);
    for (int f = 6; f <= 10; ++f) EXPECT_FALSE(cache.contains(f)) << f;
}

TEST(TimelineCache, StoreWithoutDiscardKeepsLaterFrames) {
    TimelineCacheManager cache;
    for (int f = 3; f <= 10; ++f) cache.storeSnapshot(f, makeSnapshot(f, kHash, 1.0f), false);
    cache.storeSnapshot(5, makeSnapshot(5, kHash, 2.0f), false);
    // Frames 3 to 10 make eight entries; replacing frame 5 must not add a ninth.
    EXPECT_EQ(cache.size(), 8u);
    EXPECT_EQ(tagOf(cache, 5), 2.0f);
    EXPECT_EQ(tagOf(cache, 10), 1.0f);
}

TEST(TimelineCache, StoresDeepCopies) {
    TimelineCacheManager cache;
    CachedFrameSnapshot s = makeSnapshot(2, kHash, 7.0f);
    s.trailWidth = 2;
    s.trailHeight = 1;
    // 2 x 1 pixels with four floats each give 8 values.
    s.trail.assign(8, 0.5f);
    cache.storeSnapshot(2, s, false);
    s.nodes[0].x = 8.0f;
    s.trail[0] = 0.0f;
    CachedFrameSnapshot out;
    ASSERT_TRUE(cache.findClosestPriorSnapshot(2, kHash, out));
    EXPECT_EQ(out.nodes[0].x, 7.0f);
    EXPECT_EQ(out.trail[0], 0.5f);
    out.nodes[0].x = 9.0f;  // nor does the copy handed out alias the entry
    EXPECT_EQ(tagOf(cache, 2), 7.0f);
}

TEST(TimelineCache, CountLimitEvictsTheFarthestFrame) {
    TimelineCacheManager cache;
    // Snapshots without nodes keep the estimate at 120 bytes each, about 123 KB for 1025 of them,
    // so only the count limit can evict here.
    for (int f = 0; f < 1024; ++f) cache.storeSnapshot(f, makeSnapshot(f, kHash, 1.0f, 0), false);
    EXPECT_EQ(cache.size(), 1024u);
    // Distance is measured from the frame just stored: from 1024, frame 0 is the farthest.
    cache.storeSnapshot(1024, makeSnapshot(1024, kHash, 1.0f, 0), false);
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_FALSE(cache.contains(0));
    EXPECT_TRUE(cache.contains(1));
    EXPECT_TRUE(cache.contains(1024));

    // Working near the start evicts from the far end instead.
    cache.storeSnapshot(-1, makeSnapshot(-1, kHash, 1.0f, 0), false);
    // Frames 1 to 1024 were held, and seen from -1 the farthest is 1024, at 1025 frames away.
    // Negative frames can be stored and counted even though lookups do not return them.
    EXPECT_EQ(cache.size(), 1024u);
    EXPECT_TRUE(cache.contains(-1));
    EXPECT_FALSE(cache.contains(1024));
}

// Estimates: 120 bytes + 48 per node.
constexpr uint64_t kEntryOf100Nodes = 120 + 48 * 100;

TEST(TimelineCache, MemoryBudgetEvictsFarthestFramesUntilItFits) {
    TimelineCacheManager cache(10 * kEntryOf100Nodes);
    for (int f = 0; f < 10; ++f) cache.storeSnapshot(f, makeSnapshot(f, kHash, 1.0f, 100), false);
    EXPECT_EQ(cache.size(), 10u);  // exactly at the budget: nothing goes
    // Three entries' worth more: frames 0, 1 and 2 (farthest from 10) must go, far fewer than
    // the count limit notwithstanding.
    cache.storeSnapshot(10, makeSnapshot(10, kHash, 1.0f, 300), false);
    // The budget is 49200 bytes and the new entry takes 120 + 48 * 300 = 14520, for a total of
    // 63720. Dropping two old entries of 4920 leaves 53880, still too much; dropping three leaves
    // 48960, which fits. That keeps seven old frames and the new one.
    EXPECT_EQ(cache.size(), 8u);
    for (int f = 0; f <= 2; ++f) EXPECT_FALSE(cache.contains(f)) << f;
    for (int f = 3; f <= 10; ++f) EXPECT_TRUE(cache.contains(f)) << f;
}

TEST(TimelineCache, OversizedEntryAloneSurvives) {
    TimelineCacheManager cache(2 * kEntryOf100Nodes);
    cache.storeSnapshot(1, makeSnapshot(1, kHash, 1.0f, 100), false);
    cache.storeSnapshot(9, makeSnapshot(9, kHash, 1.0f, 100), false);
    // This entry is estimated at 48120 bytes against a budget of 9840. Evicting both others cannot
    // make it fit, yet the entry just stored must stay, or the frame would be lost as soon as it
    // was cached.
    cache.storeSnapshot(5, makeSnapshot(5, kHash, 3.0f, 1000), false);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(tagOf(cache, 5), 3.0f);
}

TEST(TimelineCache, EvictionTieTakesOneOfTheEquallyFarFrames) {
    TimelineCacheManager cache(2 * kEntryOf100Nodes);
    cache.storeSnapshot(3, makeSnapshot(3, kHash, 1.0f, 100), false);
    cache.storeSnapshot(7, makeSnapshot(7, kHash, 1.0f, 100), false);
    cache.storeSnapshot(5, makeSnapshot(5, kHash, 1.0f, 100), false);
    // 3 and 7 are both 2 away; exactly one goes, and 5 stays.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains(5));
    // Comparing the two flags for inequality passes only if exactly one frame is left, without
    // fixing which one the cache picks.
    EXPECT_NE(cache.contains(3), cache.contains(7));
}

TEST(TimelineCache, DefaultLimits) {
    EXPECT_EQ(TimelineCacheManager::kMaxEntries, 1024u);
    EXPECT_EQ(TimelineCacheManager::kMemoryBudgetBytes, 1073741824ull);
    CachedFrameSnapshot s;
    s.nodes.resize(10);
    s.trail.resize(4 * 6);
    // 10 nodes at 48 bytes make 480, and 24 trail floats at 4 bytes make 96, on top of the fixed
    // 120.
    EXPECT_EQ(TimelineCacheManager::estimateBytes(s), 120u + 480u + 96u);
}

TEST(TimelineCache, LookupTakesTheLatestEarlierFrameOfTheSameHash) {
    TimelineCacheManager cache;
    for (int f : {4, 9, 15}) cache.storeSnapshot(f, makeSnapshot(f, kHash, static_cast<float>(f)), false);
    cache.storeSnapshot(11, makeSnapshot(11, kOtherHash, 11.0f), false);
    CachedFrameSnapshot out;
    // Frame 11 is nearer to 12 but has the other hash, and 15 lies later, so 9 is the answer.
    ASSERT_TRUE(cache.findClosestPriorSnapshot(12, kHash, out));
    EXPECT_EQ(out.frame, 9);
    EXPECT_EQ(out.nodes[0].x, 9.0f);
    ASSERT_TRUE(cache.findClosestPriorSnapshot(15, kHash, out));
    EXPECT_EQ(out.frame, 15);
    ASSERT_TRUE(cache.findClosestPriorSnapshot(12, kOtherHash, out));
    EXPECT_EQ(out.frame, 11);
}

// Under the layers a frame is rendered with, a snapshot caught up against other layers is no
// picture of its frame; one simulated against its own frame's layers still is a place to
// resume from (the lines are carried along), but not an exact hit.
TEST(TimelineCache, LookupUnderLayersSkipsStatesSimulatedAgainstOthers) {
    constexpr uint64_t kA = 0xA, kB = 0xB, kC = 0xC, kD = 0xD;
    TimelineCacheManager cache;
    struct Stored {
        int frame;
        uint64_t layers;
        bool caughtUp;
    };
    // Each snapshot's tag equals its frame number, so the loop below can check that the nodes
    // handed out belong to the frame reported.
    for (const Stored s : {Stored{2, kA, false}, Stored{5, kB, true}, Stored{7, kA, true}, Stored{9, kC, false}}) {
        CachedFrameSnapshot snapshot = makeSnapshot(s.frame, kHash, static_cast<float>(s.frame));
        snapshot.layers.fingerprint = s.layers;
        snapshot.caughtUp = s.caughtUp;
        cache.storeSnapshot(s.frame, snapshot, false);
    }
    struct Lookup {
        int frame;
        uint64_t layers;
        int found;  // -1: none
    };
    for (const Lookup c : {Lookup{7, kA, 7},   // the same layers: exact hit
                           Lookup{7, kB, 5},   // 7 was caught up against others; 5 against these
                           Lookup{6, kD, 2},   // caught-up states of other layers count as absent
                           Lookup{9, kC, 9},   // its own frame's layers
                           Lookup{9, kD, 2},   // 9 is its own frame's, but no exact hit for others
                           Lookup{10, kD, 9},  // and a place to resume from
                           Lookup{1, kD, -1}}) {
        CachedFrameSnapshot out;
        const bool found = cache.findClosestPriorSnapshot(c.frame, kHash, c.layers, out);
        EXPECT_EQ(found ? out.frame : -1, c.found) << "frame " << c.frame << " layers " << c.layers;
        if (found) {
            EXPECT_EQ(out.nodes[0].x, static_cast<float>(c.found));
        }
    }
    CachedFrameSnapshot out;
    // Frame 7 was stored with these very layers, but matching layers do not make up for a
    // different hash.
    EXPECT_FALSE(cache.findClosestPriorSnapshot(7, kOtherHash, kA, out));
}

TEST(TimelineCache, LookupMissesLeaveTheRecordAsPrepared) {
    TimelineCacheManager cache;
    CachedFrameSnapshot out;
    EXPECT_FALSE(cache.findClosestPriorSnapshot(5, kHash, out));  // empty cache
    cache.storeSnapshot(-3, makeSnapshot(-3, kHash, 1.0f), false);
    cache.storeSnapshot(0, makeSnapshot(0, kHash, 1.0f), false);
    cache.storeSnapshot(4, makeSnapshot(4, kOtherHash, 1.0f), false);
    // Frame -3 has the right hash and lies before -1, so only its negative key rules it out.
    EXPECT_FALSE(cache.findClosestPriorSnapshot(-1, kHash, out));  // negative keys are never returned
    EXPECT_FALSE(cache.findClosestPriorSnapshot(-3, kHash, out));
    EXPECT_FALSE(cache.findClosestPriorSnapshot(8, 0x5555, out));  // only other hashes
    // The same record went through all the failed lookups above, so none of them may have written
    // to it.
    EXPECT_EQ(out.frame, -1);
    EXPECT_TRUE(out.nodes.empty());
    // Frame 0 is the lowest frame a lookup can return.
    ASSERT_TRUE(cache.findClosestPriorSnapshot(3, kHash, out));
    EXPECT_EQ(out.frame, 0);
}

TEST(TimelineCache, InvalidateFromDropsThatFrameAndLaterAndLogs) {
    TimelineCacheManager cache;
    for (int f = -2; f <= 6; ++f) cache.storeSnapshot(f, makeSnapshot(f, kHash, 1.0f), false);
    // The capture starts after the stores, so only messages from the invalidation are counted.
    test::LogCapture log;
    cache.invalidateFrom(0);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains(-2));
    EXPECT_TRUE(cache.contains(-1));
    // Seven frames are dropped, 0 to 6, but the call logs one line, not one per frame.
    EXPECT_EQ(log.count("[INFO ]"), 1);
    EXPECT_EQ(log.count("] TimelineCacheManager: invalidated snapshots from frame >= 0\n"), 1);
}

TEST(TimelineCache, InvalidateAllLogsEvenWhenEmpty) {
    TimelineCacheManager cache;
    cache.storeSnapshot(1, makeSnapshot(1, kHash, 1.0f), false);
    test::LogCapture log;
    cache.invalidateAll();
    EXPECT_EQ(cache.size(), 0u);
    cache.invalidateAll();
    EXPECT_EQ(log.count("] TimelineCacheManager: invalidated all cached snapshots\n"), 2);
}

// Nodes are taken from the snapshot in all three restores. The trail is replaced only when the
// snapshot's trail has the size passed in; otherwise the engine keeps the one it had.
TEST(RestoreFromSnapshot, TakesTheTrailOnlyWhenItMatchesTheFrame) {
    CurlweaveEngine engine;
    engine.trailWidth = 4;
    engine.trailHeight = 3;
    engine.trail.assign(4 * 3 * 4, 0.25f);

    CachedFrameSnapshot big = makeSnapshot(1, kHash, 5.0f, 3);
    big.trailWidth = 8;
    big.trailHeight = 6;
    big.trail.assign(8 * 6 * 4, 0.75f);
    // The snapshot's trail is 8 x 6 and the frame is 4 x 3, so the engine's 48 floats of 0.25
    // stay.
    engine.restoreFromSnapshot(big, 4, 3);
    EXPECT_EQ(engine.nodes.size(), 3u);
    EXPECT_EQ(engine.nodes[0].x, 5.0f);
    EXPECT_EQ(engine.trailWidth, 4);
    EXPECT_EQ(engine.trail.size(), 48u);
    EXPECT_EQ(engine.trail[0], 0.25f);

    CachedFrameSnapshot noTrail = makeSnapshot(2, kHash, 6.0f, 2);
    engine.restoreFromSnapshot(std::move(noTrail), 4, 3);
    EXPECT_EQ(engine.nodes.size(), 2u);
    EXPECT_EQ(engine.trail[0], 0.25f);

    // The engine still holds a 4 x 3 trail here, so it is the size passed in that decides, not the
    // engine's current one. The snapshot can be used again because the first restore did not move
    // from it.
    engine.restoreFromSnapshot(big, 8, 6);
    EXPECT_EQ(engine.trailWidth, 8);
    EXPECT_EQ(engine.trailHeight, 6);
    EXPECT_EQ(engine.trail, big.trail);
}

}  // namespace
}  // namespace curlweave
