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

// About 16 000 pixels a tile (some 40 µs for both fields); with 1080 rows that leaves eight to
// twelve tiles on the long anti-diagonals. kTileSpan is even: a tile runs as two halves.
constexpr int kTileSpan = 256;  // along u
constexpr int kTileRows = 64;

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
        row[x] = minf(row[x], minf(other[x] + 1.0f, minf(other[x - 1] + kChamferDiagonal, other[x + 1] + kChamferDiagonal)));
    }
    for (int x = innerEnd; x < end; ++x) edge(x);
}

void seedSpan(const uint8_t* __restrict maskRow, float* __restrict insideRow, float* __restrict outsideRow, int begin,
              int end) {
    for (int x = begin; x < end; ++x) {
        const bool solid = (maskRow[x] & kShapeSolid) != 0;
        insideRow[x] = solid ? kChamferFar : 0.0f;
        outsideRow[x] = solid ? 0.0f : kChamferFar;
    }
}

// Columns of row y (counted from the pass's starting corner) that span [u0, u1) holds.
struct Span {
    int begin;
    int end;
    bool empty() const { return begin >= end; }
};
inline Span spanOfRow(int u0, int u1, int y, int width) { return Span{std::max(u0 - y, 0), std::min(u1 - y, width)}; }

// The carried chain of one row part over both fields, walking by `Dir` (+1 rightwards, −1
// leftwards) from its first column, entering with the finished neighbour before it if any.
template <int Dir>
struct Chain {
    float* in;
    float* out;
    int x = 0;
    int left = 0;  // steps still to take
    float cin = 0.0f;
    float cout = 0.0f;

    Chain(float* inRow, float* outRow, Span s, int width) : in(inRow), out(outRow) {
        left = s.empty() ? 0 : s.end - s.begin - 1;
        if (s.empty()) return;
        x = Dir > 0 ? s.begin : s.end - 1;
        cin = in[x];
        cout = out[x];
        const int before = x - Dir;
        if (before >= 0 && before < width) {
            cin = minf(cin, in[before] + 1.0f);
            cout = minf(cout, out[before] + 1.0f);
            in[x] = cin;
            out[x] = cout;
        }
    }
    void step() {
        x += Dir;
        cin = minf(in[x], cin + 1.0f);
        cout = minf(out[x], cout + 1.0f);
        in[x] = cin;
        out[x] = cout;
    }
};

// Two chains side by side (they are independent), so that their latencies overlap.
template <int Dir>
void runChains(Chain<Dir>& a, Chain<Dir>& b) {
    for (; a.left > 0 && b.left > 0; --a.left, --b.left) {
        a.step();
        b.step();
    }
    for (; a.left > 0; --a.left) a.step();
    for (; b.left > 0; --b.left) b.step();
}

// A tile's rows are short runs of memory a whole row apart, which the hardware prefetchers
// pick up late: each row asks for the next one's part while it works on its own.
inline void prefetchSpan(const void* rowStart, size_t elementBytes, Span s) {
    const char* p = static_cast<const char*>(rowStart) + static_cast<size_t>(s.begin) * elementBytes;
    const char* end = static_cast<const char*>(rowStart) + static_cast<size_t>(s.end) * elementBytes;
    for (; p < end; p += 64) __builtin_prefetch(p, 1);
}

// The tiles of anti-diagonal `step` are (step − j, j) for j in [first, last].
struct Diagonal {
    int first;
    int last;
};
inline Diagonal diagonal(int step, int spanTiles, int rowTiles) {
    return Diagonal{std::max(0, step - spanTiles + 1), std::min(rowTiles - 1, step)};
}

// Runs tile(spanTile, rowTile) for every tile, one anti-diagonal after another.
template <typename Tile>
void runWavefront(int width, int height, ParallelRunner& parallel, Tile&& tile) {
    const int spanTiles = (width + height - 1 + kTileSpan - 1) / kTileSpan;
    const int rowTiles = (height + kTileRows - 1) / kTileRows;
    for (int step = 0; step < spanTiles + rowTiles - 1; ++step) {
        const Diagonal d = diagonal(step, spanTiles, rowTiles);
        parallel.forEach(d.last - d.first + 1, [&](int job, int) {
            const int rowTile = d.first + job;
            tile(step - rowTile, rowTile);
        });
    }
}

// A tile is run as two halves along u: the far half never feeds the near one, so the far half
// works one row behind the near half and the two rows' chains run side by side. rowPart(y, u0,
// u1) makes part [u0, u1) of row y ready for its chain and returns that chain (y is −1 for a
// half with no row in this step); stepDone() follows each step's chains.
template <int Dir, typename RowPart, typename StepDone>
void runTile(int spanTile, int rowTile, int height, RowPart&& rowPart, StepDone&& stepDone) {
    const int u0 = spanTile * kTileSpan;
    const int um = u0 + kTileSpan / 2;
    const int u1 = u0 + kTileSpan;
    const int yBegin = rowTile * kTileRows;
    const int yEnd = std::min(height, yBegin + kTileRows);
    for (int y = yBegin; y <= yEnd; ++y) {
        Chain<Dir> nearHalf = rowPart(y < yEnd ? y : -1, u0, um);
        Chain<Dir> farHalf = rowPart(y > yBegin ? y - 1 : -1, um, u1);
        runChains(nearHalf, farHalf);
        stepDone();
    }
}

}  // namespace

void chamferForwardTiles(const uint8_t* mask, int width, int height, float* inside, float* outside,
                         ParallelRunner& parallel) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    runWavefront(width, height, parallel, [&](int spanTile, int rowTile) {
        runTile<1>(spanTile, rowTile, height, [&](int y, int u0, int u1) {
            const Span s = y < 0 ? Span{0, 0} : spanOfRow(u0, u1, y, width);
            const size_t row = static_cast<size_t>(y < 0 ? 0 : y) * w;
            float* in = inside + row;
            float* out = outside + row;
            if (!s.empty()) {
                if (y + 1 < height) {
                    const Span next = spanOfRow(u0, u1, y + 1, width);
                    prefetchSpan(in + w, sizeof(float), next);
                    prefetchSpan(out + w, sizeof(float), next);
                    prefetchSpan(mask + row + w, 1, next);
                }
                seedSpan(mask + row, in, out, s.begin, s.end);
                if (y > 0) {
                    adjacentSpan(in - w, in, width, s.begin, s.end);
                    adjacentSpan(out - w, out, width, s.begin, s.end);
                }
            }
            return Chain<1>(in, out, s, width);
        }, [] {});
    });
}

void chamferBackwardTiles(int width, int height, float* inside, float* outside, ParallelRunner& parallel,
                          FunctionRef<void(int, int, int)> spanDone) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    // Tiles of the mirrored image: column width − 1 − x, row height − 1 − y.
    runWavefront(width, height, parallel, [&](int spanTile, int rowTile) {
        // The parts whose chains a step ran are final once it is done.
        int doneRows[2] = {-1, -1};
        Span doneSpans[2] = {};
        int parts = 0;
        auto report = [&] {
            for (int k = 0; k < parts; ++k) spanDone(doneRows[k], doneSpans[k].begin, doneSpans[k].end);
            parts = 0;
        };
        runTile<-1>(spanTile, rowTile, height, [&](int mirroredY, int u0, int u1) {
            const Span m = mirroredY < 0 ? Span{0, 0} : spanOfRow(u0, u1, mirroredY, width);
            const Span s{width - m.end, width - m.begin};
            const int y = mirroredY < 0 ? 0 : height - 1 - mirroredY;
            const size_t row = static_cast<size_t>(y) * w;
            float* in = inside + row;
            float* out = outside + row;
            if (!s.empty()) {
                if (y > 0) {
                    const Span m1 = spanOfRow(u0, u1, mirroredY + 1, width);
                    const Span next{width - m1.end, width - m1.begin};
                    prefetchSpan(in - w, sizeof(float), next);
                    prefetchSpan(out - w, sizeof(float), next);
                }
                if (y + 1 < height) {
                    adjacentSpan(in + w, in, width, s.begin, s.end);
                    adjacentSpan(out + w, out, width, s.begin, s.end);
                }
                doneRows[parts] = y;
                doneSpans[parts] = s;
                ++parts;
            }
            return Chain<-1>(in, out, s, width);
        }, report);
    });
}

}  // namespace curlweave
