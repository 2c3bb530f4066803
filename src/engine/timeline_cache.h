#pragma once
// Snapshots of simulated temporal frames, keyed by frame number, so that scrubbing back is a
// copy and a jump ahead resumes from the nearest earlier frame. Bounded by count and memory.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/node_record.h"
#include "base/parallel_for.h"
#include "engine/centroid_flow_blend.h"

namespace curlweave {

// The layers a temporal state was simulated against. Catching up to a far frame simulates the
// frames on the way against that frame's layers, so a state is a picture of its own frame only
// where those layers are its frame's.
struct SimulatedLayers {
    uint64_t fingerprint = 0;  // the collider and, where it pushes the lines, the interference layer
    AlphaMass colliderMass;    // where the collider's alpha lies, to carry the state when it moves
};

struct CachedFrameSnapshot {
    int32_t frame = -1;             // frame the state belongs to; -1 in an empty record
    uint64_t hash = 0;              // structural hash the state was simulated with
    std::vector<NodeRecord> nodes;  // node array after the frame's sub-steps
    int32_t trailWidth = 0;         // 0 when no trail is stored
    int32_t trailHeight = 0;
    std::vector<float> trail;       // 4 floats per pixel; only in render style 3
    SimulatedLayers layers;         // what the state was simulated against
    bool caughtUp = false;          // simulated on the way to a later frame, against its layers
};

class TimelineCacheManager {
public:
    static constexpr size_t kMaxEntries = 1024;
    static constexpr uint64_t kMemoryBudgetBytes = 1073741824ull;  // 1 GiB

    TimelineCacheManager();
    // A cache with another memory budget (tests exercise pruning by memory with small ones).
    explicit TimelineCacheManager(uint64_t memoryBudgetBytes);

    // Latest snapshot with the same hash at or before frame (keys below 0 never match), copied
    // into out's own arrays where they have room.
    bool findClosestPriorSnapshot(int frame, uint64_t hash, CachedFrameSnapshot& out);
    // The same, the large arrays copied in fixed chunks on the runner's threads.
    bool findClosestPriorSnapshot(int frame, uint64_t hash, CachedFrameSnapshot& out, ParallelRunner& parallel);
    // The same among the snapshots that may stand for frame under the layers with this
    // fingerprint: one simulated against them, or an earlier one simulated against its own
    // frame's layers (which a resume carries along). A snapshot caught up against other layers
    // is a picture of no frame and counts as absent.
    bool findClosestPriorSnapshot(int frame, uint64_t hash, uint64_t layersFingerprint, CachedFrameSnapshot& out);
    bool findClosestPriorSnapshot(int frame, uint64_t hash, uint64_t layersFingerprint, CachedFrameSnapshot& out,
                                  ParallelRunner& parallel);
    // Stores a copy under frame; with discardLater every later frame is dropped first (a new
    // course of the timeline from here on). The entry just stored always survives pruning.
    void storeSnapshot(int frame, const CachedFrameSnapshot& snapshot, bool discardLater);
    void storeSnapshot(int frame, CachedFrameSnapshot&& snapshot, bool discardLater);  // same, without the copy
    void invalidateFrom(int frame);
    void invalidateAll();

    size_t size();
    bool contains(int frame);

    // 120 bytes + 48 per node + 16 per trail pixel.
    static uint64_t estimateBytes(const CachedFrameSnapshot& snapshot);

private:
    template <typename Usable>
    bool findUnderLock(int frame, uint64_t hash, Usable&& usable, CachedFrameSnapshot& out, ParallelRunner& parallel);
    void storeUnderLock(int frame, CachedFrameSnapshot&& snapshot, bool discardLater);
    void pruneIfNeeded(int frame);  // under mutex_

    const uint64_t memoryBudgetBytes_;
    std::mutex mutex_;
    std::unordered_map<int32_t, CachedFrameSnapshot> snapshots_;
};

}  // namespace curlweave
