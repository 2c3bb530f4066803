#include "fields/island_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "base/check.h"
#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int32_t kMinIslandPixels = 24;
constexpr int64_t kIslandPixelsPerJob = 16 * 1024;  // some 60 µs of search
constexpr size_t kMeasurePixelsPerJob = 32 * 1024;  // some 60 µs of statistics

// Breadth first from the seed over solid pixels, 4-connected, neighbours right, left, below,
// above; a pixel is labelled when queued. order holds room for the island's pixels, which it
// receives in search order (the queue is the list). Returns how many there are.
size_t searchIsland(PixelXY seed, int32_t label, int width, int height, uint8_t* __restrict flags,
                    int32_t* __restrict labels, PixelXY* __restrict order) {
    const size_t w = static_cast<size_t>(width);
    size_t tail = 0;
    auto visit = [&](size_t i, int x, int y) {
        if ((flags[i] & (kShapeSolid | kShapeLabelled)) != kShapeSolid) return;
        flags[i] |= kShapeLabelled;
        labels[i] = label;
        order[tail++] = PixelXY{x, y};
    };
    visit(static_cast<size_t>(seed.y) * w + static_cast<size_t>(seed.x), seed.x, seed.y);
    for (size_t head = 0; head < tail; ++head) {
        const PixelXY p = order[head];
        const size_t i = static_cast<size_t>(p.y) * w + static_cast<size_t>(p.x);
        if (p.x + 1 < width) visit(i + 1, p.x + 1, p.y);
        if (p.x > 0) visit(i - 1, p.x - 1, p.y);
        if (p.y + 1 < height) visit(i + w, p.x, p.y + 1);
        if (p.y > 0) visit(i - w, p.x, p.y - 1);
    }
    return tail;
}

// The statistics of a stretch of an island's pixels in search order, and those of its pixels
// that may start a contour walk (in the same order), so the walks need not look at every pixel
// again.
IslandStats measurePixels(const PixelXY* pixels, size_t count, int width, int height, const uint8_t* flags,
                          const float* inside, std::vector<PixelXY>& walkStarts) {
    const size_t w = static_cast<size_t>(width);
    IslandStats s;
    s.pixelCount = static_cast<int32_t>(count);
    s.minX = s.minY = INT32_MAX;
    s.maxX = s.maxY = INT32_MIN;
    walkStarts.clear();
    for (size_t k = 0; k < count; ++k) {
        const PixelXY p = pixels[k];
        s.sumX += p.x;
        s.sumY += p.y;
        s.minX = p.x < s.minX ? p.x : s.minX;
        s.maxX = p.x > s.maxX ? p.x : s.maxX;
        s.minY = p.y < s.minY ? p.y : s.minY;
        s.maxY = p.y > s.maxY ? p.y : s.maxY;
        const float depth = inside[static_cast<size_t>(p.y) * w + static_cast<size_t>(p.x)];
        if (depth > s.maxDepth) {  // the first of equal depths in search order
            s.maxDepth = depth;
            s.deepestX = p.x;
            s.deepestY = p.y;
        }
        if (mayStartWalk(flags, width, height, p.x, p.y)) walkStarts.push_back(p);
    }
    return s;
}

// total takes the statistics of the stretch that follows it in search order.
void appendStats(IslandStats& total, const IslandStats& next) {
    total.pixelCount += next.pixelCount;
    total.sumX += next.sumX;
    total.sumY += next.sumY;
    total.minX = std::min(total.minX, next.minX);
    total.maxX = std::max(total.maxX, next.maxX);
    total.minY = std::min(total.minY, next.minY);
    total.maxY = std::max(total.maxY, next.maxY);
    if (next.maxDepth > total.maxDepth) {
        total.maxDepth = next.maxDepth;
        total.deepestX = next.deepestX;
        total.deepestY = next.deepestY;
    }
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
    if (scratch.traces.size() < static_cast<size_t>(parallel.threadCount())) {
        scratch.traces.resize(static_cast<size_t>(parallel.threadCount()));
    }

    // Searches first, so that every label is written before any walk reads one.
    parallel.forEach(jobs + alongsideJobs, [&](int job, int thread) {
        if (job >= jobs) {
            alongside(job - jobs, thread);
            return;
        }
        for (int32_t i = jobFirst[job]; i < jobFirst[job + 1]; ++i) {
            IslandSearchScratch::Found& f = found[static_cast<size_t>(i)];
            f.order.resize(static_cast<size_t>(f.pixels));
            const size_t searched = searchIsland(f.seed, i + 1, width, height, flags, labels, f.order.data());
            CURLWEAVE_DCHECK(searched == f.order.size());  // the runs and the search agree on its size
            static_cast<void>(searched);
        }
    });

    // The statistics of the islands large enough to keep, in stretches of their search order.
    std::vector<IslandSearchScratch::Stretch>& stretches = scratch.stretches;
    scratch.stretchCount = 0;
    for (size_t i = 0; i < scratch.foundCount; ++i) {
        const size_t pixels = found[i].order.size();
        if (pixels < static_cast<size_t>(kMinIslandPixels)) continue;
        for (int k = 0; k < jobCountFor(pixels, kMeasurePixelsPerJob); ++k) {
            if (stretches.size() <= scratch.stretchCount) stretches.emplace_back();
            IslandSearchScratch::Stretch& st = stretches[scratch.stretchCount++];
            const JobRange range = jobRange(pixels, kMeasurePixelsPerJob, k);
            st.island = static_cast<int32_t>(i);
            st.begin = range.begin;
            st.end = range.end;
        }
    }
    parallel.forEach(static_cast<int>(scratch.stretchCount), [&](int job, int) {
        IslandSearchScratch::Stretch& st = stretches[static_cast<size_t>(job)];
        const PixelXY* pixels = found[static_cast<size_t>(st.island)].order.data() + st.begin;
        st.stats = measurePixels(pixels, st.end - st.begin, width, height, flags, inside.data(), st.walkStarts);
    });
    for (size_t i = 0; i < scratch.foundCount; ++i) {
        IslandSearchScratch::Found& f = found[i];
        f.stats = IslandStats{};
        // An island too small to keep has no stretches; its size alone tells it is dropped.
        const size_t pixels = f.order.size();
        if (pixels < static_cast<size_t>(kMinIslandPixels)) f.stats.pixelCount = static_cast<int32_t>(pixels);
        f.walkStarts.clear();
    }
    for (size_t k = 0; k < scratch.stretchCount; ++k) {
        const IslandSearchScratch::Stretch& st = stretches[k];
        IslandSearchScratch::Found& f = found[static_cast<size_t>(st.island)];
        appendStats(f.stats, st.stats);
        f.walkStarts.insert(f.walkStarts.end(), st.walkStarts.begin(), st.walkStarts.end());
    }

    const ContourTraceInput traceInput{flags, labels, width, height};
    parallel.forEach(jobs, [&](int job, int thread) {
        ContourTraceScratch& trace = scratch.traces[static_cast<size_t>(thread)];
        for (int32_t i = jobFirst[job]; i < jobFirst[job + 1]; ++i) {
            IslandSearchScratch::Found& f = found[static_cast<size_t>(i)];
            f.contours.clear();
            if (f.stats.pixelCount < kMinIslandPixels) continue;
            traceIslandContours(traceInput, i + 1, f.walkStarts, f.stats.pixelCount, params.nearl, trace, f.contours);
        }
    });

    // Identifiers in row-scan order: one per island, and one more per further contour.
    int32_t nextId = 1;
    for (size_t i = 0; i < scratch.foundCount; ++i) {
        IslandSearchScratch::Found& f = found[i];
        const int32_t id = nextId++;
        if (f.stats.pixelCount < kMinIslandPixels) continue;
        IslandInfo record = makeRecord(id, f.stats);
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
