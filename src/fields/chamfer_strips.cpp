// The two-strip schedule of the chamfer passes (see chamfer_distance.h). Within each row of a
// strip the adjacent row's three neighbours are taken in a vectorised loop, except a diagonal
// neighbour that the other strip finishes during the same step: that one is folded in just
// before the carry reaches the pixel.

#include <algorithm>
#include <cstddef>

#include "fields/chamfer_distance.h"
#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int kMinStripWidth = 16;  // narrower images run row by row

inline float minf(float a, float b) { return b < a ? b : a; }

// One pixel of the adjacent-row step, neighbours outside [0, width) ignored, the left or right
// diagonal left out on request.
inline void adjacentPixel(const float* other, float* row, int width, int x, bool withLeft, bool withRight) {
    float v = other[x] + 1.0f;
    if (withLeft && x > 0) v = minf(v, other[x - 1] + kChamferDiagonal);
    if (withRight && x < width - 1) v = minf(v, other[x + 1] + kChamferDiagonal);
    row[x] = minf(row[x], v);
}

void adjacentInterior(const float* __restrict other, float* __restrict row, int begin, int end) {
    for (int x = begin; x < end; ++x) {
        row[x] = minf(row[x], minf(other[x] + 1.0f, minf(other[x - 1] + kChamferDiagonal, other[x + 1] + kChamferDiagonal)));
    }
}

// Columns [begin, end) of row take the adjacent row; the right diagonal of column end − 1 or the
// left diagonal of column begin can be left out (to be folded in later).
void adjacentSegment(const float* other, float* row, int width, int begin, int end, bool skipRightAtEnd,
                     bool skipLeftAtBegin) {
    adjacentPixel(other, row, width, begin, !skipLeftAtBegin, !(skipRightAtEnd && end - 1 == begin));
    if (end - begin >= 2) {
        adjacentInterior(other, row, begin + 1, end - 1);
        adjacentPixel(other, row, width, end - 1, true, !skipRightAtEnd);
    }
}

void seedRow(const uint8_t* __restrict maskRow, float* __restrict insideRow, float* __restrict outsideRow, int width) {
    for (int x = 0; x < width; ++x) {
        const bool solid = (maskRow[x] & kShapeSolid) != 0;
        insideRow[x] = solid ? kChamferFar : 0.0f;
        outsideRow[x] = solid ? 0.0f : kChamferFar;
    }
}

// The carried chain of one strip row over both fields.
struct Chain {
    float* in;
    float* out;
    float cin;
    float cout;
    void start(int x) {
        cin = in[x];
        cout = out[x];
    }
    void startAfter(int x, int neighbour) {
        cin = minf(in[x], in[neighbour] + 1.0f);
        cout = minf(out[x], out[neighbour] + 1.0f);
        in[x] = cin;
        out[x] = cout;
    }
    void step(int x) {
        cin = minf(in[x], cin + 1.0f);
        cout = minf(out[x], cout + 1.0f);
        in[x] = cin;
        out[x] = cout;
    }
    // A diagonal neighbour finished late, then the carry.
    void stepWithDiagonal(int x, float diagonalIn, float diagonalOut) {
        cin = minf(minf(in[x], diagonalIn + kChamferDiagonal), cin + 1.0f);
        cout = minf(minf(out[x], diagonalOut + kChamferDiagonal), cout + 1.0f);
        in[x] = cin;
        out[x] = cout;
    }
};

}  // namespace

void chamferForwardPass(const uint8_t* mask, int width, int height, float* inside, float* outside) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    if (width < kMinStripWidth) {
        for (int y = 0; y < height; ++y) {
            const size_t row = static_cast<size_t>(y) * w;
            chamferForwardRow(mask + row, y > 0 ? inside + row - w : nullptr, y > 0 ? outside + row - w : nullptr,
                              inside + row, outside + row, width);
        }
        return;
    }
    // Left strip [0, m) at row s, right strip [m, width) at row s − 1.
    const int m = width / 2;
    const int leftLength = m;
    const int rightLength = width - m;
    for (int s = 0; s <= height; ++s) {
        const int yl = s;
        const int yr = s - 1;
        const bool left = yl < height;
        const bool right = yr >= 0;
        Chain l{inside + static_cast<size_t>(left ? yl : 0) * w, outside + static_cast<size_t>(left ? yl : 0) * w, 0, 0};
        Chain r{inside + static_cast<size_t>(right ? yr : 0) * w, outside + static_cast<size_t>(right ? yr : 0) * w, 0, 0};
        if (left) {
            seedRow(mask + static_cast<size_t>(yl) * w, l.in, l.out, width);
            // The upper-right neighbour of the strip's last column is the right strip's first
            // pixel of the row above, made in this step.
            if (yl > 0) {
                adjacentSegment(l.in - w, l.in, width, 0, m, true, false);
                adjacentSegment(l.out - w, l.out, width, 0, m, true, false);
            }
        }
        if (right && yr > 0) {
            adjacentSegment(r.in - w, r.in, width, m, width, false, false);
            adjacentSegment(r.out - w, r.out, width, m, width, false, false);
        }
        if (left && right) {
            r.startAfter(m, m - 1);  // its left neighbour was finished by the left strip last step
            l.start(0);
            const int common = std::min(leftLength - 1, rightLength);
            int k = 1;
            for (; k < common; ++k) {
                r.step(m + k);
                l.step(k);
            }
            for (int j = k; j < rightLength; ++j) r.step(m + j);
            for (int j = k; j < leftLength - 1; ++j) l.step(j);
            l.stepWithDiagonal(m - 1, (l.in - w)[m], (l.out - w)[m]);
        } else if (left) {
            l.start(0);
            for (int x = 1; x < m; ++x) l.step(x);
        } else if (right) {
            r.startAfter(m, m - 1);
            for (int x = m + 1; x < width; ++x) r.step(x);
        }
    }
}

void chamferBackwardPass(int width, int height, float* inside, float* outside, FunctionRef<void(int)> rowDone) {
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    if (width < kMinStripWidth) {
        for (int y = height - 1; y >= 0; --y) {
            const size_t row = static_cast<size_t>(y) * w;
            const bool hasBelow = y + 1 < height;
            chamferBackwardRow(hasBelow ? inside + row + w : nullptr, hasBelow ? outside + row + w : nullptr,
                               inside + row, outside + row, width);
            rowDone(y);
        }
        return;
    }
    // Right strip [m, width) at row height − 1 − s, left strip [0, m) at the row below it.
    const int m = width / 2;
    const int leftLength = m;
    const int rightLength = width - m;
    for (int s = 0; s <= height; ++s) {
        const int yr = height - 1 - s;
        const int yl = height - s;
        const bool right = yr >= 0;
        const bool left = yl <= height - 1;
        Chain r{inside + static_cast<size_t>(right ? yr : 0) * w, outside + static_cast<size_t>(right ? yr : 0) * w, 0, 0};
        Chain l{inside + static_cast<size_t>(left ? yl : 0) * w, outside + static_cast<size_t>(left ? yl : 0) * w, 0, 0};
        // The lower-left neighbour of the right strip's first column is the left strip's first
        // pixel of the row below, made in this step.
        if (right && yr + 1 < height) {
            adjacentSegment(r.in + w, r.in, width, m, width, false, true);
            adjacentSegment(r.out + w, r.out, width, m, width, false, true);
        }
        if (left && yl + 1 < height) {
            adjacentSegment(l.in + w, l.in, width, 0, m, false, false);
            adjacentSegment(l.out + w, l.out, width, 0, m, false, false);
        }
        if (left && right) {
            l.startAfter(m - 1, m);  // its right neighbour was finished by the right strip last step
            r.start(width - 1);
            const int common = std::min(leftLength, rightLength - 1);
            int k = 1;
            for (; k < common; ++k) {
                l.step(m - 1 - k);
                r.step(width - 1 - k);
            }
            for (int j = k; j < leftLength; ++j) l.step(m - 1 - j);
            for (int j = k; j < rightLength - 1; ++j) r.step(width - 1 - j);
            r.stepWithDiagonal(m, (r.in + w)[m - 1], (r.out + w)[m - 1]);
        } else if (right) {
            r.start(width - 1);
            for (int x = width - 2; x >= m; --x) r.step(x);
        } else if (left) {
            l.startAfter(m - 1, m);
            for (int x = m - 2; x >= 0; --x) l.step(x);
        }
        if (left) rowDone(yl);
    }
}

}  // namespace curlweave
