#include "render/segment_kernel.h"

#include "render/raster_common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace curlweave::raster {
namespace {

// Why the spans below are safe: the nearest point Q of the segment to a covered pixel p lies
// within `edge` of p's row, so its parameter lies in [ta, tb], the stretch of the segment within
// `edge` of the row vertically; and p lies horizontally within √(edge² − dmin²) of Q, dmin being
// the segment's least vertical distance to the row. Margins absorb the rounding.

// Columns of row py that can get coverage, clipped to [xBegin, xEnd]; false when none.
bool rowSpan(const Segment& s, float py, int xBegin, int xEnd, int& first, int& last) {
    const float e = s.edge + kSpanMargin;
    const float tMax = s.hasLength ? 1.0f : 0.0f;
    const float dy = s.hasLength ? s.dy : 0.0f;
    const float dx = s.hasLength ? s.dx : 0.0f;
    float ta = 0.0f;
    float tb = tMax;
    if (std::fabs(dy) > 1e-6f) {
        ta = (py - e - s.y0) / dy;
        tb = (py + e - s.y0) / dy;
        if (ta > tb) std::swap(ta, tb);
        ta = std::max(ta, 0.0f);
        tb = std::min(tb, tMax);
        if (ta > tb) return false;
    }
    const float yEnd = s.y0 + dy * tMax;
    const float dmin = std::max({std::min(s.y0, yEnd) - py, py - std::max(s.y0, yEnd), 0.0f});
    if (!(dmin < e)) return false;
    const float half = std::sqrt(e * e - dmin * dmin) + kSpanMargin;
    const float xa = s.x0 + ta * dx;
    const float xb = s.x0 + tb * dx;
    first = std::max(ceilToInt(std::min(xa, xb) - half), xBegin);
    last = std::min(floorToInt(std::max(xa, xb) + half), xEnd);
    return first <= last;
}

// One pixel, the rasteriser's law written out: projection onto the segment, capsule coverage,
// then replace or accumulate.
inline void shadePixel(const Segment& s, float* p, float rx, float ry, bool accumulate) {
    float t = 0.0f;
    if (s.hasLength) t = std::clamp((rx * s.dx + ry * s.dy) / s.len2, 0.0f, 1.0f);
    const float ex = rx - t * s.dx;
    const float ey = ry - t * s.dy;
    const float dist = std::sqrt(ex * ex + ey * ey);
    const float c = std::clamp(s.edge - dist, 0.0f, 1.0f) * s.alpha;
    if (!(c > 1e-4f)) return;
    if (!accumulate) {
        if (c > p[3]) {
            p[0] = s.r;
            p[1] = s.g;
            p[2] = s.b;
            p[3] = c;
        }
    } else {
        const float k = std::clamp(0.72f * c, 0.0f, 1.0f);
        p[0] = p[0] * (1.0f - k) + s.r * k;
        p[1] = p[1] * (1.0f - k) + s.g * k;
        p[2] = p[2] * (1.0f - k) + s.b * k;
        const float a = p[3];
        p[3] = std::max(0.94f * a, 0.82f * a + 0.45f * c * c);
    }
}

void scalarRow(const Segment& s, float* image, int width, int py, int first, int last, bool accumulate) {
    float* row = image + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
    const float ry = static_cast<float>(py) - s.y0;
    for (int px = first; px <= last; ++px) {
        shadePixel(s, row + static_cast<size_t>(px) * 4, static_cast<float>(px) - s.x0, ry, accumulate);
    }
}

void drawScalar(float* image, int width, const ClippedSegment& item, bool accumulate) {
    const Segment s = makeSegment(item.seg);
    const bool tight = withinSpanLimit(item.seg);
    const PixelBox& clip = item.clip;
    for (int py = clip.y0; py <= clip.y1; ++py) {
        int first = clip.x0;
        int last = clip.x1;
        if (tight && !rowSpan(s, static_cast<float>(py), clip.x0, clip.x1, first, last)) continue;
        scalarRow(s, image, width, py, first, last, accumulate);
    }
}

#if CURLWEAVE_RASTER_SSE2
// The vector path takes four pixels of a row at a time and keeps branches off their values. It
// runs in two passes over a batch of segments: first the coverage of every group of every
// segment (pure arithmetic, free to overlap), then the read-modify-write of the pixels in the
// segments' order. Only segments within the span limit take it, where no operand is NaN or
// infinite: there min/max give exactly std::clamp (up to the sign of a zero, which is never
// written) and every other operation is the scalar one lane by lane, so the image is bit for bit
// the scalar loops'. Lanes past a span are rewritten with their own value.

// rowSpan for the four rows from py0 on, with a reciprocal for the divisions (the spans only
// need to be conservative, and the margin dwarfs the difference). An empty row gets last < first.
void rowSpans4(const Segment& s, int py0, const PixelBox& clip, int* first, int* last) {
    const float e = s.edge + kSpanMargin;
    const float tMax = s.hasLength ? 1.0f : 0.0f;
    const float dy = s.hasLength ? s.dy : 0.0f;
    const float dx = s.hasLength ? s.dx : 0.0f;
    const __m128 zero = _mm_setzero_ps();
    const __m128 py = _mm_add_ps(_mm_set1_ps(static_cast<float>(py0)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
    __m128 ta = zero;
    __m128 tb = _mm_set1_ps(tMax);
    if (std::fabs(dy) > 1e-6f) {
        const __m128 inv = _mm_set1_ps(1.0f / dy);
        const __m128 rel = _mm_sub_ps(py, _mm_set1_ps(s.y0));
        const __m128 a = _mm_mul_ps(_mm_sub_ps(rel, _mm_set1_ps(e)), inv);
        const __m128 b = _mm_mul_ps(_mm_add_ps(rel, _mm_set1_ps(e)), inv);
        ta = _mm_max_ps(_mm_min_ps(a, b), zero);
        tb = _mm_min_ps(_mm_max_ps(a, b), _mm_set1_ps(tMax));
    }
    const float yEnd = s.y0 + dy * tMax;
    const __m128 yLo = _mm_set1_ps(std::min(s.y0, yEnd));
    const __m128 yHi = _mm_set1_ps(std::max(s.y0, yEnd));
    const __m128 dmin = _mm_max_ps(_mm_max_ps(_mm_sub_ps(yLo, py), _mm_sub_ps(py, yHi)), zero);
    const __m128 open = _mm_and_ps(_mm_cmplt_ps(dmin, _mm_set1_ps(e)), _mm_cmple_ps(ta, tb));
    const __m128 reach = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(e * e), _mm_mul_ps(dmin, dmin)), zero);
    const __m128 half = _mm_add_ps(_mm_sqrt_ps(reach), _mm_set1_ps(kSpanMargin));
    const __m128 xa = _mm_add_ps(_mm_set1_ps(s.x0), _mm_mul_ps(ta, _mm_set1_ps(dx)));
    const __m128 xb = _mm_add_ps(_mm_set1_ps(s.x0), _mm_mul_ps(tb, _mm_set1_ps(dx)));
    alignas(16) int32_t lo[4];
    alignas(16) int32_t hi[4];
    alignas(16) int32_t isOpen[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lo), ceilToInt(_mm_sub_ps(_mm_min_ps(xa, xb), half)));
    _mm_store_si128(reinterpret_cast<__m128i*>(hi), floorToInt(_mm_add_ps(_mm_max_ps(xa, xb), half)));
    _mm_store_si128(reinterpret_cast<__m128i*>(isOpen), _mm_castps_si128(open));
    for (int i = 0; i < 4; ++i) {
        first[i] = std::max(lo[i], clip.x0);
        last[i] = isOpen[i] != 0 ? std::min(hi[i], clip.x1) : first[i] - 1;
    }
}

// A segment of the batch: its groups, or a flag that the scalar loops draw it.
struct BatchSegment {
    const ClippedSegment* item;
    int groupBegin;
    int groupEnd;
    bool scalar;
};

constexpr int kBatchSegments = 32;
constexpr int kBatchGroups = 1024;

struct Batch {
    BatchSegment segments[kBatchSegments];
    PixelGroup groups[kBatchGroups];
    int segmentCount = 0;
    int groupCount = 0;
};

// First pass for one segment: lists its groups with their coverage, and asks for their pixels'
// cache lines, which the second pass reads soon after.
void listGroups(const ClippedSegment& item, const float* image, int width, Batch& batch) {
    const Segment s = makeSegment(item.seg);
    const PixelBox& clip = item.clip;
    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    const __m128 x0 = _mm_set1_ps(s.x0);
    const __m128 y0 = _mm_set1_ps(s.y0);

    // Rows within reach of the segment at all.
    const float e = s.edge + kSpanMargin;
    const float yEnd = s.hasLength ? s.y0 + s.dy : s.y0;
    const int rowFirst = std::max(clip.y0, ceilToInt(std::min(s.y0, yEnd) - e));
    const int rowLast = std::min(clip.y1, floorToInt(std::max(s.y0, yEnd) + e));
    for (int py0 = rowFirst; py0 <= rowLast; py0 += 4) {
        int first[4];
        int last[4];
        rowSpans4(s, py0, clip, first, last);
        const int rows = std::min(4, rowLast - py0 + 1);
        for (int r = 0; r < rows; ++r) {
            const int py = py0 + r;
            const __m128 ry = _mm_sub_ps(_mm_set1_ps(static_cast<float>(py)), y0);
            for (int px = first[r]; px <= last[r]; px += 4) {
                // Pixel indices below 2^24 convert exactly, so px + i as float is (float)px + i.
                const __m128 rx = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(px)), lanes), x0);
                const __m128 inSpan = _mm_cmplt_ps(lanes, _mm_set1_ps(static_cast<float>(last[r] - px + 1)));
                PixelGroup& group = batch.groups[batch.groupCount++];
                group.coverage = _mm_and_ps(groupCoverage(s, rx, ry), inSpan);
                group.pixel = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
                prefetchGroup(image + group.pixel * 4);
            }
        }
    }
}

// Second pass: the groups' pixels read, blended and written, in the segments' order.
void applyGroups(const Segment& s, float* image, const PixelGroup* groups, int count, bool accumulate) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 red = _mm_set1_ps(s.r);
    const __m128 green = _mm_set1_ps(s.g);
    const __m128 blue = _mm_set1_ps(s.b);
    if (!accumulate) {
        for (int i = 0; i < count; ++i) replaceGroup(image + groups[i].pixel * 4, groups[i].coverage, red, green, blue);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const __m128 c = groups[i].coverage;
        float* p = image + groups[i].pixel * 4;
        __m128 pr = _mm_loadu_ps(p);
        __m128 pg = _mm_loadu_ps(p + 4);
        __m128 pb = _mm_loadu_ps(p + 8);
        __m128 pa = _mm_loadu_ps(p + 12);
        _MM_TRANSPOSE4_PS(pr, pg, pb, pa);  // now one channel of four pixels per register
        const __m128 counts = _mm_cmpgt_ps(c, _mm_set1_ps(1e-4f));
        const __m128 k = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_set1_ps(0.72f), c), zero), one);
        const __m128 keep = _mm_sub_ps(one, k);
        const __m128 inkR = _mm_add_ps(_mm_mul_ps(pr, keep), _mm_mul_ps(red, k));
        const __m128 inkG = _mm_add_ps(_mm_mul_ps(pg, keep), _mm_mul_ps(green, k));
        const __m128 inkB = _mm_add_ps(_mm_mul_ps(pb, keep), _mm_mul_ps(blue, k));
        const __m128 inkA = stdMax(_mm_mul_ps(_mm_set1_ps(0.94f), pa),
                                   _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.82f), pa),
                                              _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.45f), c), c)));
        pr = select(counts, inkR, pr);
        pg = select(counts, inkG, pg);
        pb = select(counts, inkB, pb);
        pa = select(counts, inkA, pa);
        _MM_TRANSPOSE4_PS(pr, pg, pb, pa);
        _mm_storeu_ps(p, pr);
        _mm_storeu_ps(p + 4, pg);
        _mm_storeu_ps(p + 8, pb);
        _mm_storeu_ps(p + 12, pa);
    }
}

void flush(float* image, int width, Batch& batch, bool accumulate) {
    for (int i = 0; i < batch.segmentCount; ++i) {
        const BatchSegment& entry = batch.segments[i];
        if (entry.scalar) {
            drawScalar(image, width, *entry.item, accumulate);
        } else {
            applyGroups(makeSegment(entry.item->seg), image, batch.groups + entry.groupBegin,
                        entry.groupEnd - entry.groupBegin, accumulate);
        }
    }
    batch.segmentCount = 0;
    batch.groupCount = 0;
}

void drawVector(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate) {
    Batch batch;
    for (const ClippedSegment& item : segments) {
        // Groups never run past the image's right edge; segments near it, huge ones and ones
        // with more groups than a batch holds go to the scalar loops, in their turn.
        const bool vector = withinSpanLimit(item.seg) && item.clip.x1 + 3 < width &&
                            maxGroups(item.clip) <= kBatchGroups;
        const int need = vector ? maxGroups(item.clip) : 0;
        if (batch.segmentCount == kBatchSegments || batch.groupCount + need > kBatchGroups) {
            flush(image, width, batch, accumulate);
        }
        BatchSegment& entry = batch.segments[batch.segmentCount++];
        entry.item = &item;
        entry.scalar = !vector;
        entry.groupBegin = batch.groupCount;
        if (vector) listGroups(item, image, width, batch);
        entry.groupEnd = batch.groupCount;
    }
    flush(image, width, batch, accumulate);
}
#endif

}  // namespace

bool segmentBox(const SegmentStroke& seg, int width, int height, PixelBox& box) {
    if (!std::isfinite(seg.x0) || !std::isfinite(seg.y0) || !std::isfinite(seg.x1) || !std::isfinite(seg.y1) ||
        !std::isfinite(seg.radius)) {
        return false;
    }
    // Within the span limit the box can hug the capsule (radius + 0.5 plus the margin): beyond it
    // every coverage is zero. Further out it keeps the full pad of radius + 1.5.
    const float pad = withinSpanLimit(seg) ? seg.radius + 0.5f + kSpanMargin : seg.radius + 1.5f;
    // Bounds in double so that huge coordinates clamp instead of overflowing int.
    const double rowLo = std::max(0.0, std::floor(static_cast<double>(std::min(seg.y0, seg.y1) - pad)));
    const double rowHi =
        std::min(static_cast<double>(height - 1), std::ceil(static_cast<double>(std::max(seg.y0, seg.y1) + pad)));
    const double colLo = std::max(0.0, std::floor(static_cast<double>(std::min(seg.x0, seg.x1) - pad)));
    const double colHi =
        std::min(static_cast<double>(width - 1), std::ceil(static_cast<double>(std::max(seg.x0, seg.x1) + pad)));
    if (rowLo > rowHi || colLo > colHi) return false;
    box = {static_cast<int>(colLo), static_cast<int>(rowLo), static_cast<int>(colHi), static_cast<int>(rowHi)};
    return true;
}

void drawClippedSegments(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate) {
#if CURLWEAVE_RASTER_SSE2
    drawVector(image, width, segments, accumulate);
#else
    drawClippedSegmentsScalar(image, width, segments, accumulate);
#endif
}

void drawClippedSegmentsScalar(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate) {
    for (const ClippedSegment& item : segments) drawScalar(image, width, item, accumulate);
}

}  // namespace curlweave::raster
