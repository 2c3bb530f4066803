#include "fields/island_search.h"

#include <cstddef>
#include <span>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int32_t kMinIslandPixels = 24;
constexpr float kDepthStart = -1e9f;

struct IslandStats {
    int32_t pixelCount = 0;
    double sumX = 0.0;
    double sumY = 0.0;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    float maxDepth = kDepthStart;
    int32_t deepestX = 0, deepestY = 0;
};

// Breadth first from (seedX, seedY) over solid pixels, 4-connected, neighbours right, left,
// below, above; a pixel is labelled when queued. The queue doubles as the pixel list.
IslandStats growIsland(int seedX, int seedY, int32_t id, int width, int height, uint8_t* flags, int32_t* labels,
                       const float* inside, std::vector<PixelXY>& queue) {
    const size_t w = static_cast<size_t>(width);
    queue.clear();
    auto tryQueue = [&](int x, int y) {
        const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
        if ((flags[i] & (kShapeSolid | kShapeLabelled)) != kShapeSolid) return;
        flags[i] |= kShapeLabelled;
        labels[i] = id;
        queue.push_back({x, y});
    };
    tryQueue(seedX, seedY);
    IslandStats s;
    s.minX = s.maxX = seedX;
    s.minY = s.maxY = seedY;
    for (size_t head = 0; head < queue.size(); ++head) {
        const PixelXY p = queue[head];
        ++s.pixelCount;
        s.sumX += p.x;
        s.sumY += p.y;
        s.minX = p.x < s.minX ? p.x : s.minX;
        s.maxX = p.x > s.maxX ? p.x : s.maxX;
        s.minY = p.y < s.minY ? p.y : s.minY;
        s.maxY = p.y > s.maxY ? p.y : s.maxY;
        const float depth = inside[static_cast<size_t>(p.y) * w + static_cast<size_t>(p.x)];
        if (depth > s.maxDepth) {
            s.maxDepth = depth;
            s.deepestX = p.x;
            s.deepestY = p.y;
        }
        if (p.x + 1 < width) tryQueue(p.x + 1, p.y);
        if (p.x > 0) tryQueue(p.x - 1, p.y);
        if (p.y + 1 < height) tryQueue(p.x, p.y + 1);
        if (p.y > 0) tryQueue(p.x, p.y - 1);
    }
    return s;
}

IslandInfo makeRecord(int32_t id, const IslandStats& s) {
    IslandInfo island;
    island.id = id;
    island.pixelCount = s.pixelCount;
    island.centroidX = static_cast<float>(s.sumX / s.pixelCount);
    island.centroidY = static_cast<float>(s.sumY / s.pixelCount);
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
    if (params.domainMode != 1) return 0.75f;
    const float margin = params.wallMargin > 1.5f ? params.wallMargin : 1.5f;  // a NaN margin takes the floor
    return margin - 0.25f;
}

void markContourMaskRow(uint8_t* __restrict maskRow, const float* __restrict insideRow, int width, float depth) {
    for (int x = 0; x < width; ++x) {
        const uint8_t contour = ((maskRow[x] & kShapeSolid) != 0 && insideRow[x] >= depth) ? kShapeContour : 0;
        maskRow[x] = static_cast<uint8_t>((maskRow[x] & ~kShapeContour) | contour);
    }
}

void findIslands(const EngineParams& params, int width, int height, std::vector<uint8_t>& mask,
                 const std::vector<float>& inside, IslandSearchScratch& scratch, std::vector<IslandInfo>& islands) {
    if (width < 3 || height < 3) return;
    const size_t w = static_cast<size_t>(width);
    scratch.labels.resize(w * static_cast<size_t>(height));
    uint8_t* flags = mask.data();
    int32_t* labels = scratch.labels.data();
    const ContourTraceInput traceInput{flags, labels, width, height};
    int32_t nextId = 1;
    for (int y = 1; y < height - 1; ++y) {
        const uint8_t* row = flags + static_cast<size_t>(y) * w;
        for (int x = 1; x < width - 1; ++x) {
            if ((row[x] & (kShapeSolid | kShapeLabelled)) != kShapeSolid) continue;
            const int32_t id = nextId++;
            const IslandStats stats = growIsland(x, y, id, width, height, flags, labels, inside.data(), scratch.queue);
            if (stats.pixelCount < kMinIslandPixels) continue;
            scratch.contours.clear();
            traceIslandContours(traceInput, id, std::span<const PixelXY>(scratch.queue), params.nearl, scratch.trace,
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
