#include "fields/island_search.h"

#include <cstddef>
#include <cstring>
#include <span>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int32_t kMinIslandPixels = 24;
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

// The first column from x on (below end) of a solid pixel no island holds yet; end if none.
// Eight flag bytes at a time: most are open or already labelled.
int nextSeed(const uint8_t* row, int x, int end) {
    constexpr uint64_t kLow = 0x0101010101010101ull;
    static_assert(kShapeSolid == 1 && kShapeLabelled == 8, "bit positions assumed below");
    while (x + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if ((word & ~(word >> 3) & kLow) != 0) break;
        x += 8;
    }
    while (x < end && (row[x] & (kShapeSolid | kShapeLabelled)) != kShapeSolid) ++x;
    return x;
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
                 const std::vector<float>& inside, IslandSearchScratch& scratch, std::vector<IslandInfo>& islands) {
    if (width < 3 || height < 3) return;
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    scratch.labels.resize(count);
    uint8_t* flags = mask.data();
    int32_t* labels = scratch.labels.data();
    const ContourTraceInput traceInput{flags, labels, width, height};
    int32_t nextId = 1;
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* row = flags + static_cast<size_t>(y) * w;
        for (int x = nextSeed(row, 1, width - 1); x < width - 1; x = nextSeed(row, x + 1, width - 1)) {
            const int32_t id = nextId++;
            const IslandStats stats =
                growIsland(x, y, id, width, height, flags, labels, inside.data(), scratch.queue,
                           scratch.walkStarts);
            if (stats.pixelCount < kMinIslandPixels) continue;
            scratch.contours.clear();
            traceIslandContours(traceInput, id, scratch.walkStarts, stats.pixelCount, params.nearl, scratch.trace,
                                scratch.contours);
            IslandInfo record = makeRecord(id, stats);
            if (scratch.contours.empty()) {
                islands.push_back(std::move(record));
                continue;
            }
            // One record per contour; the further ones take fresh identifiers.
            for (size_t c = 0; c < scratch.contours.size(); ++c) {
                IslandInfo copy = record;
                if (c > 0) copy.id = nextId++;
                copy.contour = std::move(scratch.contours[c]);
                islands.push_back(std::move(copy));
            }
        }
    }
}

}  // namespace curlweave
