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
    const Float4 py = static_cast<float>(py0) + Float4(0.0f, 1.0f, 2.0f, 3.0f);
    Float4 ta = 0.0f;
    Float4 tb = tMax;
    if (std::fabs(dy) > 1e-6f) {
        const float inv = 1.0f / dy;
        const Float4 rel = py - s.y0;
        const Float4 a = (rel - e) * inv;
        const Float4 b = (rel + e) * inv;
        ta = simd::max(simd::min(a, b), 0.0f);
        tb = simd::min(simd::max(a, b), tMax);
    }
    const float yEnd = s.y0 + dy * tMax;
    const Float4 yLo = std::min(s.y0, yEnd);
    const Float4 yHi = std::max(s.y0, yEnd);
    const Float4 dmin = simd::max(simd::max(yLo - py, py - yHi), 0.0f);
    const int open = simd::bits((dmin < e) & (ta <= tb));
    const Float4 half = simd::sqrt(simd::max(e * e - dmin * dmin, 0.0f)) + kSpanMargin;
    const Float4 xa = s.x0 + ta * dx;
    const Float4 xb = s.x0 + tb * dx;
    int32_t lo[4];
    int32_t hi[4];
    simd::store(lo, ceilToInt(simd::min(xa, xb) - half));
    simd::store(hi, floorToInt(simd::max(xa, xb) + half));
    for (int i = 0; i < 4; ++i) {
        first[i] = std::max(lo[i], clip.x0);
        last[i] = (open >> i & 1) != 0 ? std::min(hi[i], clip.x1) : first[i] - 1;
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
void listGroups(const ClippedSegment& item, const float* image, int width, Columns columns, Batch& batch) {
    const Segment s = makeSegment(item.seg);
    const PixelBox& clip = item.clip;
    const Float4 lanes(0.0f, 1.0f, 2.0f, 3.0f);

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
            const Float4 ry = static_cast<float>(py) - s.y0;
            forEachGroup(first[r], last[r], columns, [&](int px, Mask4 live) {
                // Pixel indices below 2^24 convert exactly, so px + i as float is (float)px + i.
                const Float4 rx = (static_cast<float>(px) + lanes) - s.x0;
                PixelGroup& group = batch.groups[batch.groupCount++];
                group.coverage = simd::onlyWhere(live, groupCoverage(s, rx, ry));
                group.pixel = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
                prefetchGroup(image + group.pixel * 4);
            });
        }
    }
}

// Second pass: the groups' pixels read, blended and written, in the segments' order.
void applyGroups(const Segment& s, float* image, const PixelGroup* groups, int count, bool accumulate) {
    const Float4 red = s.r;
    const Float4 green = s.g;
    const Float4 blue = s.b;
    if (!accumulate) {
        for (int i = 0; i < count; ++i) replaceGroup(image + groups[i].pixel * 4, groups[i].coverage, red, green, blue);
        return;
    }
    // shadePixel's inking, lane by lane.
    for (int i = 0; i < count; ++i) {
        const Float4 c = groups[i].coverage;
        float* p = image + groups[i].pixel * 4;
        const auto [pr, pg, pb, pa] = simd::loadDeinterleaved(p);
        const Mask4 counts = c > 1e-4f;
        const Float4 k = simd::clampUnit(0.72f * c);
        const Float4 keep = 1.0f - k;
        const Float4 inkR = pr * keep + red * k;
        const Float4 inkG = pg * keep + green * k;
        const Float4 inkB = pb * keep + blue * k;
        const Float4 inkA = stdMax(0.94f * pa, 0.82f * pa + 0.45f * c * c);
        simd::storeInterleaved(p, simd::select(counts, inkR, pr), simd::select(counts, inkG, pg),
                               simd::select(counts, inkB, pb), simd::select(counts, inkA, pa));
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

void drawVector(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate, Columns columns) {
    Batch batch;
    const bool roomForGroups = columns.last - columns.first >= 3;
    for (const ClippedSegment& item : segments) {
        // Groups stay inside the columns; without room for one there, huge segments and ones
        // with more groups than a batch holds go to the scalar loops, in their turn.
        const bool vector = roomForGroups && withinSpanLimit(item.seg) && maxGroups(item.clip) <= kBatchGroups;
        const int need = vector ? maxGroups(item.clip) : 0;
        if (batch.segmentCount == kBatchSegments || batch.groupCount + need > kBatchGroups) {
            flush(image, width, batch, accumulate);
        }
        BatchSegment& entry = batch.segments[batch.segmentCount++];
        entry.item = &item;
        entry.scalar = !vector;
        entry.groupBegin = batch.groupCount;
        if (vector) listGroups(item, image, width, columns, batch);
        entry.groupEnd = batch.groupCount;
    }
    flush(image, width, batch, accumulate);
}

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

void drawClippedSegments(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate,
                         Columns columns) {
    drawVector(image, width, segments, accumulate, columns);
}

void drawClippedSegmentsScalar(float* image, int width, std::span<const ClippedSegment> segments, bool accumulate) {
    for (const ClippedSegment& item : segments) drawScalar(image, width, item, accumulate);
}

}  // namespace curlweave::raster
