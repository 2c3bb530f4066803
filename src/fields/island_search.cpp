#include "fields/island_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int32_t kMinIslandPixels = 24;
constexpr int64_t kIslandPixelsPerJob = 16 * 1024;  // some 100 µs of search
constexpr float kDepthStart = -1e9f;

struct IslandStats {
    int32_t pixelCount = 0;
    int64_t sumX = 0;  // integer sums are exact, as the double sums they stand for
    int64_t sumY = 0;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    float maxDepth = kDepthStart;
    int32_t deepestX = 0, deepestY = 0;
};

// Breadth first from (seedX, seedY) over solid pixels, 4-connected, neighbours right, left,
// below, above; a pixel is labelled when queued. The queue doubles as the pixel list; it keeps
// its capacity between islands and calls, so it grows only to the largest island seen.
// The pixels that may start a contour walk are collected on the way (in the same order), so the
// walks need not look at every pixel again.
IslandStats growIsland(int seedX, int seedY, int32_t id, int width, int height, uint8_t* __restrict flags,
                       int32_t* __restrict labels, const float* __restrict inside, std::vector<PixelXY>& queue,
                       std::vector<PixelXY>& walkStarts) {
    const size_t w = static_cast<size_t>(width);
    walkStarts.clear();
    queue.clear();
    auto visit = [&](size_t i, int x, int y) {
        if ((flags[i] & (kShapeSolid | kShapeLabelled)) != kShapeSolid) return;
        flags[i] |= kShapeLabelled;
        labels[i] = id;
        queue.push_back({x, y});
    };
    visit(static_cast<size_t>(seedY) * w + static_cast<size_t>(seedX), seedX, seedY);
    int64_t sumX = 0, sumY = 0;
    int32_t minX = seedX, maxX = seedX, minY = seedY, maxY = seedY;
    float maxDepth = kDepthStart;
    int32_t deepestX = 0, deepestY = 0;
    size_t head = 0;
    for (; head < queue.size(); ++head) {
        const PixelXY p = queue[head];
        sumX += p.x;
        sumY += p.y;
        minX = p.x < minX ? p.x : minX;
        maxX = p.x > maxX ? p.x : maxX;
        minY = p.y < minY ? p.y : minY;
        maxY = p.y > maxY ? p.y : maxY;
        const size_t i = static_cast<size_t>(p.y) * w + static_cast<size_t>(p.x);
        const float depth = inside[i];
        if (depth > maxDepth) {
            maxDepth = depth;
            deepestX = p.x;
            deepestY = p.y;
        }
        if (mayStartWalk(flags, width, height, p.x, p.y)) walkStarts.push_back(p);
        if (p.x + 1 < width) visit(i + 1, p.x + 1, p.y);
        if (p.x > 0) visit(i - 1, p.x - 1, p.y);
        if (p.y + 1 < height) visit(i + w, p.x, p.y + 1);
        if (p.y > 0) visit(i - w, p.x, p.y - 1);
    }
    IslandStats s;
    s.pixelCount = static_cast<int32_t>(head);
    s.sumX = sumX;
    s.sumY = sumY;
    s.minX = minX;
    s.maxX = maxX;
    s.minY = minY;
    s.maxY = maxY;
    s.maxDepth = maxDepth;
    s.deepestX = deepestX;
    s.deepestY = deepestY;
    return s;
}

IslandInfo makeRecord(int32_t id, const IslandStats& s) {
    IslandInfo island;
    island.id = id;
    island.pixelCount = s.pixelCount;
    island.centroidX = static_cast<float>(static_cast<double>(s.sumX) / s.pixelCount);
    island.centroidY = static_cast<float>(static_cast<double>(s.sumY) / s.pixelCount);
    island.minX = static_cast<float>(s.minX);
    island.maxX = static_cast<float>(s.maxX);
    island.minY = static_cast<float>(s.minY);
    island.maxY = static_cast<float>(s.maxY);
    island.maxDepth = s.maxDepth;
    island.deepestX = static_cast<float>(s.deepestX);
    island.deepestY = static_cast<float>(s.deepestY);
    return island;
}

}  // namespace

float contourMaskDepth(const EngineParams& params) {
    if (params.domainMode != DomainMode::Inside) return 0.75f;
    const float margin = params.wallMargin > 1.5f ? params.wallMargin : 1.5f;  // a NaN margin takes the floor
    return margin - 0.25f;
}

void markContourMaskRow(uint8_t* __restrict maskRow, const float* __restrict insideRow, int width, float depth) {
    for (int x = 0; x < width; ++x) {
        const uint8_t deep = insideRow[x] >= depth ? kShapeContour : 0;
        const uint8_t solid = static_cast<uint8_t>((maskRow[x] & kShapeSolid) << 1);  // kShapeContour when solid
        maskRow[x] = static_cast<uint8_t>((maskRow[x] & ~kShapeContour) | (deep & solid));
    }
}

void findIslands(const EngineParams& params, int width, int height, std::vector<uint8_t>& mask,
                 const std::vector<float>& inside, IslandSearchScratch& scratch, std::vector<IslandInfo>& islands,
                 ParallelRunner& parallel, int alongsideJobs, FunctionRef<void(int, int)> alongside) {
    if (width < 3 || height < 3) {
        parallel.forEach(alongsideJobs, [&](int job, int thread) { alongside(job, thread); });
        return;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    scratch.labels.resize(count);
    uint8_t* flags = mask.data();
    int32_t* labels = scratch.labels.data();

    // The islands in the order a row scan over rows and columns 1 .. size − 2 meets their first
    // pixel, each with its size from the runs (to cut the jobs).
    findMaskRuns(flags, width, height, kShapeSolid, true, scratch.solid, parallel);
    uniteTouchingRuns(scratch.solid);
    std::vector<MaskRun>& runs = scratch.solid.runs;
    for (MaskRun& run : runs) run.value = 0;  // at roots: island index + 1 once found
    // Every run links straight to its root from here on.
    for (int32_t r = 0; r < static_cast<int32_t>(runs.size()); ++r) runs[r].parent = findRunRoot(runs, r);
    std::vector<IslandSearchScratch::Found>& found = scratch.found;
    scratch.foundCount = 0;
    for (int y = 1; y < height - 1; ++y) {
        for (int32_t r = scratch.solid.rowFirstRun[y]; r < scratch.solid.rowFirstRun[y + 1]; ++r) {
            MaskRun& root = runs[runs[r].parent];
            if (root.value != 0) continue;
            const int x0 = std::max(runs[r].x0, 1);
            if (x0 >= std::min(runs[r].x1, width - 1)) continue;
            if (found.size() <= scratch.foundCount) found.emplace_back();
            found[scratch.foundCount].seed = PixelXY{x0, y};
            root.value = static_cast<int32_t>(++scratch.foundCount);
        }
    }
    for (IslandSearchScratch::Found& f : found) f.pixels = 0;
    for (const MaskRun& run : runs) {
        const int32_t island = runs[run.parent].value;
        if (island != 0) found[static_cast<size_t>(island - 1)].pixels += run.x1 - run.x0;
    }

    // Jobs of consecutive islands of some kIslandPixelsPerJob pixels at least.
    std::vector<int32_t>& jobFirst = scratch.jobFirst;
    jobFirst.clear();
    int64_t jobPixels = 0;
    for (size_t i = 0; i < scratch.foundCount; ++i) {
        if (jobFirst.empty() || jobPixels >= kIslandPixelsPerJob) {
            jobFirst.push_back(static_cast<int32_t>(i));
            jobPixels = 0;
        }
        jobPixels += found[i].pixels;
    }
    const int jobs = static_cast<int>(jobFirst.size());
    jobFirst.push_back(static_cast<int32_t>(scratch.foundCount));
    if (scratch.threads.size() < static_cast<size_t>(parallel.threadCount())) {
        scratch.threads.resize(static_cast<size_t>(parallel.threadCount()));
    }

    // Searches first, so that every label is written before any walk reads one.
    parallel.forEach(jobs + alongsideJobs, [&](int job, int thread) {
        if (job >= jobs) {
            alongside(job - jobs, thread);
            return;
        }
        std::vector<PixelXY>& queue = scratch.threads[static_cast<size_t>(thread)].queue;
        for (int32_t i = jobFirst[job]; i < jobFirst[job + 1]; ++i) {
            IslandSearchScratch::Found& f = found[static_cast<size_t>(i)];
            const IslandStats stats =
                growIsland(f.seed.x, f.seed.y, i + 1, width, height, flags, labels, inside.data(), queue, f.walkStarts);
            f.record = makeRecord(0, stats);
        }
    });
    const ContourTraceInput traceInput{flags, labels, width, height};
    parallel.forEach(jobs, [&](int job, int thread) {
        ContourTraceScratch& trace = scratch.threads[static_cast<size_t>(thread)].trace;
        for (int32_t i = jobFirst[job]; i < jobFirst[job + 1]; ++i) {
            IslandSearchScratch::Found& f = found[static_cast<size_t>(i)];
            f.contours.clear();
            if (f.record.pixelCount < kMinIslandPixels) continue;
            traceIslandContours(traceInput, i + 1, f.walkStarts, f.record.pixelCount, params.nearl, trace, f.contours);
        }
    });

    // Identifiers in row-scan order: one per island, and one more per further contour.
    int32_t nextId = 1;
    for (size_t i = 0; i < scratch.foundCount; ++i) {
        IslandSearchScratch::Found& f = found[i];
        const int32_t id = nextId++;
        if (f.record.pixelCount < kMinIslandPixels) continue;
        IslandInfo record = f.record;
        record.id = id;
        if (f.contours.empty()) {
            islands.push_back(std::move(record));
            continue;
        }
        // One record per contour; the further ones take fresh identifiers.
        for (size_t c = 0; c < f.contours.size(); ++c) {
            IslandInfo copy = record;
            if (c > 0) copy.id = nextId++;
            copy.contour = std::move(f.contours[c]);
            islands.push_back(std::move(copy));
        }
    }
}

}  // namespace curlweave
