// The chamfer passes as a wavefront of skewed tiles (see chamfer_distance.h). In the forward
// pass pixel (x, y) needs (x − 1, y) and (x − 1 .. x + 1, y − 1). Along u = x + y those lie at
// u − 1, u − 2, u − 1 and u of the rows above, never beyond u; so tiles that are rectangles in
// (u, y) need only tiles to their left and above, and the tiles of one anti-diagonal are
// independent. The backward pass is the same with x and y mirrored. Every pixel takes the same
// candidates as in the row-by-row passes, and taking a minimum is exact, so the values are too.

#include <algorithm>
#include <cstddef>

#include "fields/chamfer_distance.h"
#include "fields/shape_mask.h"

namespace curlweave {
namespace {

// About 32 000 pixels a tile, each field of a tile one job (some 35 µs); at 1920 × 1080 that
// leaves about seven jobs on most of the 22 anti-diagonals. Narrower tiles give more jobs a
// step but shorter runs of memory per row, which cost more than they gain; shorter tiles more
// steps, each a wait for the slowest job.
constexpr int kTileSpan = 512;  // along u
constexpr int kTileRows = 64;
constexpr int kTileParts = 4;  // a tile runs as parts along u, each a row behind the one before
static_assert(kTileSpan % kTileParts == 0, "parts of equal span");

inline float minf(float a, float b) { return b < a ? b : a; }

// row[x] takes the three neighbours of the adjacent row for x in [begin, end), neighbours
// outside [0, width) ignored.
void adjacentSpan(const float* __restrict other, float* __restrict row, int width, int begin, int end) {
    auto edge = [&](int x) {
        float v = other[x] + 1.0f;
        if (x > 0) v = minf(v, other[x - 1] + kChamferDiagonal);
        if (x < width - 1) v = minf(v, other[x + 1] + kChamferDiagonal);
        row[x] = minf(row[x], v);
    };
    const int innerBegin = std::max(begin, 1);
    const int innerEnd = std::min(end, width - 1);
    if (innerBegin >= innerEnd) {
        for (int x = begin; x < end; ++x) edge(x);
        return;
    }
    for (int x = begin; x < innerBegin; ++x) edge(x);
    for (int x = innerBegin; x < innerEnd; ++x) {
        row[x] =
            minf(row[x], minf(other[x] + 1.0f, minf(other[x - 1] + kChamferDiagonal, other[x + 1] + kChamferDiagonal)));
    }
    for (int x = innerEnd; x < end; ++x) edge(x);
}

// The seeds of one field: 0 on its seed pixels (solid ones for the outside field, open ones for
// the inside field), far elsewhere.
void seedSpan(const uint8_t* __restrict maskRow, float* __restrict row, bool seedOnSolid, int begin, int end) {
    const float onSolid = seedOnSolid ? 0.0f : kChamferFar;
    const float onOpen = seedOnSolid ? kChamferFar : 0.0f;
    for (int x = begin; x < end; ++x) row[x] = (maskRow[x] & kShapeSolid) != 0 ? onSolid : onOpen;
}

// Columns of row y (counted from the pass's starting corner) that span [u0, u1) holds.
struct Span {
    int begin;
    int end;
    bool empty() const { return begin >= end; }
};
inline Span spanOfRow(int u0, int u1, int y, int width) { return Span{std::max(u0 - y, 0), std::min(u1 - y, width)}; }

// A tile's rows are short runs of memory a whole row apart, which the hardware prefetchers
// pick up late: each row asks for the next one's part while it works on its own.
inline void prefetchSpan(const void* rowStart, size_t elementBytes, Span s) {
    const char* p = static_cast<const char*>(rowStart) + static_cast<size_t>(s.begin) * elementBytes;
    const char* end = static_cast<const char*>(rowStart) + static_cast<size_t>(s.end) * elementBytes;
    for (; p < end; p += 64) __builtin_prefetch(p, 1);
}

// The carried chain of one row part of one field, walking by `Dir` (+1 rightwards, −1
// leftwards) from its first column, entering with the finished neighbour before it if any.
template <int Dir>
struct Chain {
    float* d = nullptr;
    int x = 0;
    int left = 0;  // steps still to take
    float c = 0.0f;

    Chain() = default;
    Chain(float* row, Span s, int width) : d(row) {
        if (s.empty()) return;
        left = s.end - s.begin - 1;
        x = Dir > 0 ? s.begin : s.end - 1;
        c = d[x];
        const int before = x - Dir;
        if (before >= 0 && before < width) {
            c = minf(c, d[before] + 1.0f);
            d[x] = c;
        }
    }
    void step() {
        x += Dir;
        c = minf(d[x], c + 1.0f);
        d[x] = c;
    }
};

// The parts' chains side by side (they are independent), so that their latencies overlap.
template <int Dir>
void runChains(Chain<Dir> (&chains)[kTileParts]) {
    int common = chains[0].left;
    for (const Chain<Dir>& c : chains) common = std::min(common, c.left);
    for (int t = 0; t < common; ++t) {
        for (Chain<Dir>& c : chains) c.step();
    }
    for (Chain<Dir>& c : chains) {
        for (int t = common; t < c.left; ++t) c.step();
    }
}

// The tiles of anti-diagonal `step` are (step − j, j) for j in [first, last].
struct Diagonal {
    int first;
    int last;
};
inline Diagonal diagonal(int step, int spanTiles, int rowTiles) {
    return Diagonal{std::max(0, step - spanTiles + 1), std::min(rowTiles - 1, step)};
}

// Runs tile(spanTile, rowTile, field) for every tile and both fields (0 inside, 1 outside), one
// anti-diagonal after another.
template <typename Tile>
void runWavefront(int width, int height, ParallelRunner& parallel, Tile&& tile) {
    const int spanTiles = (width + height - 1 + kTileSpan - 1) / kTileSpan;
    const int rowTiles = (height + kTileRows - 1) / kTileRows;
    for (int step = 0; step < spanTiles + rowTiles - 1; ++step) {
        const Diagonal d = diagonal(step, spanTiles, rowTiles);
        parallel.forEach(2 * (d.last - d.first + 1), [&](int job, int) {
            const int rowTile = d.first + job / 2;
            tile(step - rowTile, rowTile, job % 2);
        });
    }
}

// A tile of one field is run as parts along u; a part never feeds the parts before it, so part
// k works k rows behind part 0 and the parts' chains run side by side. rowPart(y, u0, u1) makes
// part [u0, u1) of row y ready for its chain and returns that chain (y is −1 for a part with no
// row in this step); stepDone() follows each step's chains.
template <int Dir, typename RowPart, typename StepDone>
void runTile(int spanTile, int rowTile, int height, RowPart&& rowPart, StepDone&& stepDone) {
    constexpr int partSpan = kTileSpan / kTileParts;
    const int u0 = spanTile * kTileSpan;
    const int yBegin = rowTile * kTileRows;
    const int yEnd = std::min(height, yBegin + kTileRows);
    for (int y = yBegin; y < yEnd + kTileParts - 1; ++y) {
        Chain<Dir> chains[kTileParts];
        for (int k = 0; k < kTileParts; ++k) {
            const int row = y - k;
            chains[k] = rowPart(row >= yBegin && row < yEnd ? row : -1, u0 + k * partSpan, u0 + (k + 1) * partSpan);
        }
        runChains(chains);
        stepDone();
    }
}

}  // namespace

void chamferForwardTiles(const uint8_t* mask, int width, int height, float* inside, float* outside,
                         ParallelRunner& parallel) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    runWavefront(width, height, parallel, [&](int spanTile, int rowTile, int field) {
        float* image = field == 0 ? inside : outside;
        auto rowPart = [&](int y, int u0, int u1) {
            if (y < 0) return Chain<1>();
            const Span s = spanOfRow(u0, u1, y, width);
            const size_t row = static_cast<size_t>(y) * w;
            float* d = image + row;
            if (!s.empty()) {
                if (y + 1 < height) {
                    const Span next = spanOfRow(u0, u1, y + 1, width);
                    prefetchSpan(d + w, sizeof(float), next);
                    prefetchSpan(mask + row + w, 1, next);
                }
                seedSpan(mask + row, d, field == 1, s.begin, s.end);
                if (y > 0) adjacentSpan(d - w, d, width, s.begin, s.end);
            }
            return Chain<1>(d, s, width);
        };
        runTile<1>(spanTile, rowTile, height, rowPart, [] {});
    });
}

void chamferBackwardTiles(int width, int height, float* inside, float* outside, ParallelRunner& parallel,
                          FunctionRef<void(int, int, int)> insideDone) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    // Tiles of the mirrored image: column width − 1 − x, row height − 1 − y.
    runWavefront(width, height, parallel, [&](int spanTile, int rowTile, int field) {
        float* image = field == 0 ? inside : outside;
        // The parts whose chains a step ran are final once it is done.
        int doneRows[kTileParts];
        Span doneSpans[kTileParts];
        int parts = 0;
        auto report = [&] {
            for (int k = 0; k < parts; ++k) insideDone(doneRows[k], doneSpans[k].begin, doneSpans[k].end);
            parts = 0;
        };
        auto rowPart = [&](int mirroredY, int u0, int u1) {
            if (mirroredY < 0) return Chain<-1>();
            const Span m = spanOfRow(u0, u1, mirroredY, width);
            const Span s{width - m.end, width - m.begin};
            const int y = height - 1 - mirroredY;
            float* d = image + static_cast<size_t>(y) * w;
            if (!s.empty()) {
                if (y > 0) {
                    const Span m1 = spanOfRow(u0, u1, mirroredY + 1, width);
                    prefetchSpan(d - w, sizeof(float), Span{width - m1.end, width - m1.begin});
                }
                if (y + 1 < height) adjacentSpan(d + w, d, width, s.begin, s.end);
                if (field == 0) {
                    doneRows[parts] = y;
                    doneSpans[parts] = s;
                    ++parts;
                }
            }
            return Chain<-1>(d, s, width);
        };
        runTile<-1>(spanTile, rowTile, height, rowPart, report);
    });
}

}  // namespace curlweave
