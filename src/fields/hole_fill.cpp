#include "fields/hole_fill.h"

#include <cstring>
#include <utility>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

using Run = HoleFillScratch::Run;

// Mask bytes are 0 or kShapeSolid here; 8 bytes at a time skip the long uniform stretches.
constexpr uint64_t kAllSolid = 0x0101010101010101ull * kShapeSolid;

int skipSolid(const uint8_t* row, int x, int width) {
    while (x + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word != kAllSolid) break;
        x += 8;
    }
    while (x < width && row[x] != 0) ++x;
    return x;
}

int skipOpen(const uint8_t* row, int x, int width) {
    while (x + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + x, 8);
        if (word != 0) break;
        x += 8;
    }
    while (x < width && row[x] == 0) ++x;
    return x;
}

int32_t findRoot(std::vector<Run>& runs, int32_t i) {
    while (runs[i].parent != i) {
        runs[i].parent = runs[runs[i].parent].parent;  // path halving
        i = runs[i].parent;
    }
    return i;
}

void unite(std::vector<Run>& runs, int32_t a, int32_t b) {
    int32_t ra = findRoot(runs, a);
    int32_t rb = findRoot(runs, b);
    if (ra == rb) return;
    if (rb < ra) std::swap(ra, rb);
    runs[rb].parent = ra;
    runs[ra].border |= runs[rb].border;
}

}  // namespace

void fillEnclosedHoles(std::vector<uint8_t>& mask, int width, int height, HoleFillScratch& scratch) {
    if (width < 1 || height < 1) return;
    std::vector<Run>& runs = scratch.runs;
    std::vector<int32_t>& rowFirst = scratch.rowFirstRun;
    runs.clear();
    rowFirst.resize(static_cast<size_t>(height) + 1);

    for (int y = 0; y < height; ++y) {
        const uint8_t* row = mask.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        rowFirst[y] = static_cast<int32_t>(runs.size());
        const int32_t edgeRow = (y == 0 || y == height - 1) ? 1 : 0;
        for (int x = skipSolid(row, 0, width); x < width; x = skipSolid(row, x, width)) {
            const int x0 = x;
            x = skipOpen(row, x, width);
            const int32_t self = static_cast<int32_t>(runs.size());
            runs.push_back({x0, x, self, edgeRow | (x0 == 0 ? 1 : 0) | (x == width ? 1 : 0)});
        }
        if (y == 0) continue;
        // Runs of two rows touch (4-connectivity) when their column ranges overlap.
        int32_t i = rowFirst[y - 1];
        const int32_t iEnd = rowFirst[y];
        int32_t j = rowFirst[y];
        const int32_t jEnd = static_cast<int32_t>(runs.size());
        while (i < iEnd && j < jEnd) {
            if (runs[i].x1 <= runs[j].x0) {
                ++i;
            } else if (runs[j].x1 <= runs[i].x0) {
                ++j;
            } else {
                unite(runs, i, j);
                if (runs[i].x1 < runs[j].x1) ++i; else ++j;
            }
        }
    }
    rowFirst[height] = static_cast<int32_t>(runs.size());

    for (int y = 0; y < height; ++y) {
        uint8_t* row = mask.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t r = rowFirst[y]; r < rowFirst[y + 1]; ++r) {
            if (runs[findRoot(runs, r)].border != 0) continue;
            std::memset(row + runs[r].x0, kShapeSolid, static_cast<size_t>(runs[r].x1 - runs[r].x0));
        }
    }
}

}  // namespace curlweave
