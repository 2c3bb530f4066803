/*
 * Keeps simulated frame states in a hash map and hands them back as copies, so callers never hold
 * a reference into the map. Public calls that touch the map take mutex_ and then use helpers that
 * expect it held; the mutex is not recursive, so a helper must not call back into a locking
 * method. Stores share one path that optionally drops later frames, inserts, then prunes. Lookups
 * share one scan and differ only in the predicate they pass to it.
 */
#include "engine/timeline_cache.h"

#include <cstdlib>
#include <utility>

#include "base/chunked_copy.h"
#include "log/curlweave_logger.h"

namespace curlweave {

TimelineCacheManager::TimelineCacheManager() : TimelineCacheManager(kMemoryBudgetBytes) {}

TimelineCacheManager::TimelineCacheManager(uint64_t memoryBudgetBytes) : memoryBudgetBytes_(memoryBudgetBytes) {
    snapshots_.max_load_factor(1.0f);
}

// Counts vector sizes, not capacities. The trail size is in floats, so a pixel costs 4 × 4 = 16
// bytes: 1000 nodes and a 100 × 50 trail give 120 + 48000 + 80000 = 128120.
uint64_t TimelineCacheManager::estimateBytes(const CachedFrameSnapshot& s) {
    return 120u + 48u * static_cast<uint64_t>(s.nodes.size()) + 4u * static_cast<uint64_t>(s.trail.size());
}

template <typename Usable>
bool TimelineCacheManager::findUnderLock(int frame, uint64_t hash, Usable&& usable, CachedFrameSnapshot& out,
                                         ParallelRunner& parallel) {
    if (snapshots_.empty()) return false;
    // Starting at −1 is what shuts out negative keys, since a key must beat best to be taken.
    int32_t best = -1;
    for (const auto& [key, snapshot] : snapshots_) {
        // The map is unordered, so the whole of it is scanned. The predicate comes last and runs
        // only for keys that would improve on best.
        if (snapshot.hash == hash && key > best && key <= frame && usable(key, snapshot)) best = key;
    }
    if (best < 0) return false;
    const CachedFrameSnapshot& found = snapshots_.at(best);
    // Copied member by member so that the two large arrays can go through the runner. When nothing
    // matches, out has not been touched.
    out.frame = found.frame;
    out.hash = found.hash;
    out.trailWidth = found.trailWidth;
    out.trailHeight = found.trailHeight;
    out.layers = found.layers;
    out.caughtUp = found.caughtUp;
    assignInChunks(out.nodes, found.nodes, parallel);
    assignInChunks(out.trail, found.trail, parallel);
    return true;
}

bool TimelineCacheManager::findClosestPriorSnapshot(int frame, uint64_t hash, CachedFrameSnapshot& out) {
    ParallelRunner inline_;
    return findClosestPriorSnapshot(frame, hash, out, inline_);
}

bool TimelineCacheManager::findClosestPriorSnapshot(int frame, uint64_t hash, CachedFrameSnapshot& out,
                                                    ParallelRunner& parallel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return findUnderLock(
        frame, hash, [](int32_t, const CachedFrameSnapshot&) { return true; }, out, parallel);
}

bool TimelineCacheManager::findClosestPriorSnapshot(int frame, uint64_t hash, uint64_t layersFingerprint,
                                                    CachedFrameSnapshot& out) {
    ParallelRunner inline_;
    return findClosestPriorSnapshot(frame, hash, layersFingerprint, out, inline_);
}

bool TimelineCacheManager::findClosestPriorSnapshot(int frame, uint64_t hash, uint64_t layersFingerprint,
                                                    CachedFrameSnapshot& out, ParallelRunner& parallel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return findUnderLock(
        frame, hash,
        [&](int32_t key, const CachedFrameSnapshot& snapshot) {
            // For frame 10, a snapshot at 7 with other layers passes unless it was caught up; one
            // at 10 with other layers fails either way, because key < frame is false.
            return snapshot.layers.fingerprint == layersFingerprint || (!snapshot.caughtUp && key < frame);
        },
        out, parallel);
}

void TimelineCacheManager::storeSnapshot(int frame, const CachedFrameSnapshot& snapshot, bool discardLater) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copy before touching the map: if the copy runs out of memory the cache is left exactly as
    // it was, instead of holding an empty or half-overwritten entry under frame.
    storeUnderLock(frame, CachedFrameSnapshot(snapshot), discardLater);
}

void TimelineCacheManager::storeSnapshot(int frame, CachedFrameSnapshot&& snapshot, bool discardLater) {
    std::lock_guard<std::mutex> lock(mutex_);
    storeUnderLock(frame, std::move(snapshot), discardLater);
}

void TimelineCacheManager::storeUnderLock(int frame, CachedFrameSnapshot&& snapshot, bool discardLater) {
    // Strictly later frames only; an entry already stored under frame is replaced by the insert
    // that follows.
    if (discardLater) std::erase_if(snapshots_, [frame](const auto& entry) { return entry.first > frame; });
    snapshots_.insert_or_assign(frame, std::move(snapshot));
    pruneIfNeeded(frame);
}

// The total is summed afresh on each store, so erasures elsewhere have no counter to keep in step.
// With a budget of 1000 and entries of 400 at frames 10, 12 and 30, storing 10 drops 30, the
// farthest, and stops at 800.
void TimelineCacheManager::pruneIfNeeded(int frame) {
    uint64_t total = 0;
    for (const auto& entry : snapshots_) total += estimateBytes(entry.second);
    if (total <= memoryBudgetBytes_ && snapshots_.size() <= kMaxEntries) return;
    for (;;) {
        // Either limit keeps the loop going, but over budget it stops at one entry, so a single
        // state larger than the whole budget stays cached.
        if (total <= memoryBudgetBytes_) {
            if (snapshots_.size() <= kMaxEntries) return;
        } else if (snapshots_.size() < 2) {
            return;
        }
        auto farthest = snapshots_.end();
        int64_t farthestDistance = -1;
        for (auto it = snapshots_.begin(); it != snapshots_.end(); ++it) {
            if (it->first == frame) continue;  // the entry just stored always survives
            // Widened to 64 bits first, as the difference of two distant int frames can overflow
            // 32.
            const int64_t distance = std::llabs(static_cast<int64_t>(it->first) - frame);
            if (distance > farthestDistance) {
                farthestDistance = distance;
                farthest = it;
            }
        }
        if (farthest == snapshots_.end()) return;
        // Must precede the erase, which invalidates the iterator.
        total -= estimateBytes(farthest->second);
        snapshots_.erase(farthest);
    }
}

// Drops frame itself as well, unlike discardLater, which keeps that key for the new entry.
void TimelineCacheManager::invalidateFrom(int frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(snapshots_, [frame](const auto& entry) { return entry.first >= frame; });
    CURLWEAVE_LOG(INFO, "TimelineCacheManager: invalidated snapshots from frame >= %d", frame);
}

void TimelineCacheManager::invalidateAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshots_.clear();
    CURLWEAVE_LOG(INFO, "TimelineCacheManager: invalidated all cached snapshots");
}

size_t TimelineCacheManager::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshots_.size();
}

bool TimelineCacheManager::contains(int frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshots_.count(frame) != 0;
}

}  // namespace curlweave
