#pragma once
// Shared inner pieces of the rasteriser's loops (segment_kernel.cpp, path_kernel.cpp): the
// segment in the form the loops use, the span limit, and the four-lane vector helpers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/simd.h"
#include "render/segment_kernel.h"
#include "render/segment_raster.h"

namespace curlweave::raster {

// Below this magnitude of every coordinate the row spans' float rounding is far inside their
// safety margin and no intermediate can overflow; larger segments (far outside any frame) are
// drawn over their whole box by the scalar loops.
constexpr float kSpanCoordinateLimit = 65536.0f;
// Slack added to span bounds; far larger than the rounding of coordinates below the limit.
constexpr float kSpanMargin = 0.01f;

struct Segment {
    float x0, y0, dx, dy, len2;
    bool hasLength;  // otherwise the nearest point is always the start (t = 0)
    float edge;      // radius + 0.5: coverage is zero at and beyond this distance
    float r, g, b, alpha;
};

inline Segment makeSegment(const SegmentStroke& seg) {
    Segment s;
    s.x0 = seg.x0;
    s.y0 = seg.y0;
    s.dx = seg.x1 - seg.x0;
    s.dy = seg.y1 - seg.y0;
    s.len2 = s.dx * s.dx + s.dy * s.dy;
    s.hasLength = s.len2 > 1e-6f;
    s.edge = seg.radius + 0.5f;
    s.r = seg.r;
    s.g = seg.g;
    s.b = seg.b;
    s.alpha = seg.alpha;
    return s;
}

inline bool withinSpanLimit(float x0, float y0, float x1, float y1, float radius) {
    return std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1), std::fabs(radius)}) <
           kSpanCoordinateLimit;
}

inline bool withinSpanLimit(const SegmentStroke& seg) {
    return withinSpanLimit(seg.x0, seg.y0, seg.x1, seg.y1, seg.radius);
}

// floor and ceil as integers for values well inside the int range (the span limit keeps them
// there); plain conversions, cheaper than std::floor on the baseline instruction set.
inline int floorToInt(float v) {
    const int i = static_cast<int>(v);
    return i - (static_cast<float>(i) > v ? 1 : 0);
}
inline int ceilToInt(float v) {
    const int i = static_cast<int>(v);
    return i + (static_cast<float>(i) < v ? 1 : 0);
}

// Vector lanes follow the scalar law exactly where no operand is NaN or infinite (the span limit
// guarantees it): there min/max give std::clamp (up to the sign of a zero, never written).
using simd::Float4;
using simd::Int4;
using simd::Mask4;

// std::max(a, b) exactly, NaN included: (a < b) ? b : a. simd::max(x, y) is (x > y) ? x : y.
inline Float4 stdMax(Float4 a, Float4 b) { return simd::max(b, a); }

// floor and ceil of four floats as integers; exact for |v| < 2^31.
inline Int4 floorToInt(Float4 v) {
    const Int4 i = simd::truncate(v);
    return simd::select(simd::toFloat(i) > v, i - Int4(1), i);  // where truncation rose
}
inline Int4 ceilToInt(Float4 v) {
    const Int4 i = simd::truncate(v);
    return simd::select(simd::toFloat(i) < v, i + Int4(1), i);  // where it fell
}

// Squared distance of four pixels of one row (offsets rx, ry from the segment's start) to the
// segment (dx, dy) of squared length len2, by the rasteriser's law: clamped projection, then the
// offset from the nearest point.
inline Float4 groupDistance2(Float4 rx, Float4 ry, Float4 dx, Float4 dy, Float4 len2, Mask4 hasLength) {
    // Without length t is 0, and rx − 0·dx is rx exactly: masking t covers both cases.
    const Float4 t = simd::onlyWhere(hasLength, simd::clampUnit((rx * dx + ry * dy) / len2));
    const Float4 ex = rx - t * dx;
    const Float4 ey = ry - t * dy;
    return ex * ex + ey * ey;
}

inline Float4 groupDistance2(const Segment& s, Float4 rx, Float4 ry) {
    return groupDistance2(rx, ry, s.dx, s.dy, s.len2, Mask4(s.hasLength));
}

// Coverage from a squared distance: clamp(edge − √d², 0, 1) · alpha.
inline Float4 coverageAt(Float4 dist2, float edge, float alpha) {
    return simd::clampUnit(edge - simd::sqrt(dist2)) * alpha;
}

// Capsule coverage of four pixels of one row (offsets rx from the segment's start, one ry), by
// the rasteriser's law: projection, distance, clamp(edge − distance, 0, 1) · alpha.
inline Float4 groupCoverage(const Segment& s, Float4 rx, Float4 ry) {
    return coverageAt(groupDistance2(s, rx, ry), s.edge, s.alpha);
}

// Replace-mode write of four pixels from `p` on: where c exceeds 1e-4 and the pixel's coverage,
// the pixel becomes (r, g, b, c); the others are rewritten with their own values.
inline void replaceGroup(float* p, Float4 c, Float4 red, Float4 green, Float4 blue) {
    const auto [pr, pg, pb, pa] = simd::loadDeinterleaved(p);
    const Mask4 take = (c > 1e-4f) & (c > pa);
    simd::storeInterleaved(p, simd::select(take, red, pr), simd::select(take, green, pg),
                           simd::select(take, blue, pb), simd::select(take, c, pa));
}

// Four pixels of a row and their coverage; lanes outside the span have coverage 0.
struct PixelGroup {
    Float4 coverage;
    size_t pixel;  // index of the first pixel
};

// Calls visit(px, live) for the four-pixel groups px .. px + 3 that cover the span
// [first, last] of a row, live marking the lanes in the span that no earlier group took: from
// first on in steps of four, the last group moved left to end at last, and a span narrower than
// a group moved left as far as it must to stay inside `columns` (at least four wide, holding the
// span). So groups never touch a column outside them.
template <typename Visit>
inline void forEachGroup(int first, int last, Columns columns, Visit&& visit) {
    if (first > last) return;
    const Float4 lanes(0.0f, 1.0f, 2.0f, 3.0f);
    if (last - first < 3) {
        const int px = std::min(first, columns.last - 3);
        visit(px, (lanes >= static_cast<float>(first - px)) & (lanes <= static_cast<float>(last - px)));
        return;
    }
    int px = first;
    for (; px + 3 <= last; px += 4) visit(px, Mask4(true));
    if (px <= last) visit(last - 3, lanes >= static_cast<float>(px - (last - 3)));
}

inline void prefetchGroup(const float* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 15, 1);
#else
    (void)p;
#endif
}

}  // namespace curlweave::raster
