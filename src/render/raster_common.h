#pragma once
// Shared inner pieces of the rasteriser's loops (segment_kernel.cpp, path_kernel.cpp): the
// segment in the form the loops use, the span limit, and the four-lane vector helpers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/segment_raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define CURLWEAVE_RASTER_SSE2 1
#endif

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

#if CURLWEAVE_RASTER_SSE2
// Vector lanes follow the scalar law exactly where no operand is NaN or infinite (the span limit
// guarantees it): there min/max give std::clamp (up to the sign of a zero, never written).

// std::max(a, b) exactly, NaN included: (a < b) ? b : a. maxps(x, y) is (x > y) ? x : y.
inline __m128 stdMax(__m128 a, __m128 b) { return _mm_max_ps(b, a); }

inline __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 clampUnit(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

// floor and ceil of four floats as integers; exact for |v| < 2^31.
inline __m128i floorToInt(__m128 v) {
    const __m128i i = _mm_cvttps_epi32(v);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));  // −1 where truncation rose
}
inline __m128i ceilToInt(__m128 v) {
    const __m128i i = _mm_cvttps_epi32(v);
    return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(i), v)));  // +1 where it fell
}

// Squared distance of four pixels of one row (offsets rx from the segment's start, one ry) to the
// segment, by the rasteriser's law: clamped projection, then the offset from the nearest point.
inline __m128 groupDistance2(const Segment& s, __m128 rx, __m128 ry) {
    const __m128 dx = _mm_set1_ps(s.dx);
    const __m128 dy = _mm_set1_ps(s.dy);
    // Without length t is 0, and rx − 0·dx is rx exactly: masking t covers both cases.
    const __m128 useT = s.hasLength ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    __m128 t = _mm_div_ps(_mm_add_ps(_mm_mul_ps(rx, dx), _mm_mul_ps(ry, dy)), _mm_set1_ps(s.len2));
    t = _mm_and_ps(clampUnit(t), useT);
    const __m128 ex = _mm_sub_ps(rx, _mm_mul_ps(t, dx));
    const __m128 ey = _mm_sub_ps(ry, _mm_mul_ps(t, dy));
    return _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
}

// Coverage from a squared distance: clamp(edge − √d², 0, 1) · alpha.
inline __m128 coverageAt(__m128 dist2, float edge, float alpha) {
    return _mm_mul_ps(clampUnit(_mm_sub_ps(_mm_set1_ps(edge), _mm_sqrt_ps(dist2))), _mm_set1_ps(alpha));
}

// Capsule coverage of four pixels of one row (offsets rx from the segment's start, one ry), by
// the rasteriser's law: projection, distance, clamp(edge − distance, 0, 1) · alpha.
inline __m128 groupCoverage(const Segment& s, __m128 rx, __m128 ry) {
    return coverageAt(groupDistance2(s, rx, ry), s.edge, s.alpha);
}

// Replace-mode write of four pixels from `p` on: where c exceeds 1e-4 and the pixel's coverage,
// the pixel becomes (r, g, b, c); the others are rewritten with their own values.
inline void replaceGroup(float* p, __m128 c, __m128 red, __m128 green, __m128 blue) {
    __m128 pr = _mm_loadu_ps(p);
    __m128 pg = _mm_loadu_ps(p + 4);
    __m128 pb = _mm_loadu_ps(p + 8);
    __m128 pa = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(pr, pg, pb, pa);  // now one channel of four pixels per register
    const __m128 take = _mm_and_ps(_mm_cmpgt_ps(c, _mm_set1_ps(1e-4f)), _mm_cmpgt_ps(c, pa));
    pr = select(take, red, pr);
    pg = select(take, green, pg);
    pb = select(take, blue, pb);
    pa = select(take, c, pa);
    _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
    _mm_storeu_ps(p, pr);
    _mm_storeu_ps(p + 4, pg);
    _mm_storeu_ps(p + 8, pb);
    _mm_storeu_ps(p + 12, pa);
}

// Four pixels of a row and their coverage; lanes outside the span have coverage 0.
struct PixelGroup {
    __m128 coverage;
    size_t pixel;  // index of the first pixel
};

inline void prefetchGroup(const float* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
    __builtin_prefetch(p + 15, 1);
#else
    (void)p;
#endif
}
#endif

}  // namespace curlweave::raster
