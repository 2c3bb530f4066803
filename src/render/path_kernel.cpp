#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "render/raster_common.h"
#include "render/segment_kernel.h"

namespace curlweave::raster {
namespace {

// The scalar way: each piece on its own, inside both the clip and its own box, in order.
void drawPiecesInOrder(float* image, int width, int height, const ClippedPath& item) {
    for (int k = 0; k < std::clamp(item.path.pieces, 0, 4); ++k) {
        ClippedSegment piece{pathPiece(item.path, k), {}};
        if (!segmentBox(piece.seg, width, height, piece.clip)) continue;
        piece.clip = {std::max(piece.clip.x0, item.clip.x0), std::max(piece.clip.y0, item.clip.y0),
                      std::min(piece.clip.x1, item.clip.x1), std::min(piece.clip.y1, item.clip.y1)};
        if (piece.clip.x0 > piece.clip.x1 || piece.clip.y0 > piece.clip.y1) continue;
        drawClippedSegments(image, width, {&piece, 1}, false);
    }
}

#if CURLWEAVE_RASTER_SSE2
// Replace mode keeps, per pixel, the strongest coverage above 1e-4 and above what is there, in
// the colour of the first piece reaching it; all pieces of a path share one colour, so drawing
// them in turn leaves the pixel as one replace with the largest of their coverages would. And as
// they share the radius too, the largest coverage is the one of the smallest squared distance
// (square root, subtraction and clamp never decrease), so the path is visited once: per four
// pixels, each piece's squared distance by the rasteriser's law, their minimum, one coverage,
// written in a second pass in the paths' order.

struct PathPiece {
    __m128 x0, y0, dx, dy, len2, useT;  // the segment's terms, in every lane
};

// groupDistance2 with the piece's terms already in vector registers.
inline __m128 pieceDistance2(const PathPiece& piece, __m128 px, __m128 py) {
    const __m128 rx = _mm_sub_ps(px, piece.x0);
    const __m128 ry = _mm_sub_ps(py, piece.y0);
    __m128 t = _mm_div_ps(_mm_add_ps(_mm_mul_ps(rx, piece.dx), _mm_mul_ps(ry, piece.dy)), piece.len2);
    t = _mm_and_ps(clampUnit(t), piece.useT);
    const __m128 ex = _mm_sub_ps(rx, _mm_mul_ps(t, piece.dx));
    const __m128 ey = _mm_sub_ps(ry, _mm_mul_ps(t, piece.dy));
    return _mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey));
}

struct BatchPath {
    const ClippedPath* item;
    int groupBegin;
    int groupEnd;
    bool scalar;
};

constexpr int kBatchPaths = 32;
constexpr int kBatchGroups = 1024;

struct PathBatch {
    BatchPath paths[kBatchPaths];
    PixelGroup groups[kBatchGroups];
    int pathCount = 0;
    int groupCount = 0;
};

bool vectorFriendly(const ClippedPath& item, int width) {
    const StrokePath& path = item.path;
    if (path.pieces < 1 || path.pieces > 4 || item.clip.x1 + 3 >= width || maxGroups(item.clip) > kBatchGroups) {
        return false;
    }
    for (int k = 0; k < path.pieces; ++k) {
        if (!withinSpanLimit(path.x[k], path.y[k], path.x[k + 1], path.y[k + 1], path.radius)) return false;
    }
    return true;  // within the limit every value is finite
}

// Horizontal minimum and maximum of four lanes.
inline float laneMin(__m128 v) {
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
}
inline float laneMax(__m128 v) {
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1))));
}

void listPathGroups(const ClippedPath& item, const float* image, int width, PathBatch& batch) {
    const StrokePath& path = item.path;
    const PixelBox& clip = item.clip;
    const int count = path.pieces;
    const float edge = path.radius + 0.5f;

    // The pieces side by side, one per lane (lanes past the last piece are empty and unused):
    // their terms exactly as makeSegment forms them, and the rows and columns each can reach.
    alignas(16) float xs[8] = {};
    alignas(16) float ys[8] = {};
    for (int k = 0; k <= count; ++k) {
        xs[k] = path.x[k];
        ys[k] = path.y[k];
    }
    const __m128 x0 = _mm_load_ps(xs);
    const __m128 y0 = _mm_load_ps(ys);
    const __m128 x1 = _mm_loadu_ps(xs + 1);
    const __m128 y1 = _mm_loadu_ps(ys + 1);
    const __m128 dx = _mm_sub_ps(x1, x0);
    const __m128 dy = _mm_sub_ps(y1, y0);
    const __m128 len2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    const __m128 hasLength = _mm_cmpgt_ps(len2, _mm_set1_ps(1e-6f));
    const __m128 xEnd = select(hasLength, x1, x0);  // without length only the start counts
    const __m128 yEnd = select(hasLength, y1, y0);
    const __m128 e = _mm_set1_ps(edge + kSpanMargin);
    const __m128i lanesInt = _mm_set_epi32(3, 2, 1, 0);
    const __m128 used = _mm_castsi128_ps(_mm_cmplt_epi32(lanesInt, _mm_set1_epi32(count)));
    // Reach as whole pixels, held as floats (exact) so lanes can be compared and reduced.
    const __m128 big = _mm_set1_ps(1e9f);
    const __m128 reachX0 = _mm_cvtepi32_ps(ceilToInt(_mm_sub_ps(_mm_min_ps(x0, xEnd), e)));
    const __m128 reachX1 = _mm_cvtepi32_ps(floorToInt(_mm_add_ps(_mm_max_ps(x0, xEnd), e)));
    const __m128 reachY0 = select(used, _mm_cvtepi32_ps(ceilToInt(_mm_sub_ps(_mm_min_ps(y0, yEnd), e))), big);
    const __m128 reachY1 = select(used, _mm_cvtepi32_ps(floorToInt(_mm_add_ps(_mm_max_ps(y0, yEnd), e))),
                                  _mm_sub_ps(_mm_setzero_ps(), big));
    alignas(16) float dxs[4];
    alignas(16) float dys[4];
    alignas(16) float len2s[4];
    alignas(16) int32_t lengthMask[4];
    _mm_store_ps(dxs, dx);
    _mm_store_ps(dys, dy);
    _mm_store_ps(len2s, len2);
    _mm_store_si128(reinterpret_cast<__m128i*>(lengthMask), _mm_castps_si128(hasLength));
    PathPiece pieces[4];
    for (int k = 0; k < count; ++k) {
        PathPiece& piece = pieces[k];
        piece.x0 = _mm_set1_ps(xs[k]);
        piece.y0 = _mm_set1_ps(ys[k]);
        piece.dx = _mm_set1_ps(dxs[k]);
        piece.dy = _mm_set1_ps(dys[k]);
        piece.len2 = _mm_set1_ps(len2s[k]);
        // Without length t is 0, and rx − 0·dx is rx exactly: masking t covers both cases.
        piece.useT = _mm_castsi128_ps(_mm_set1_epi32(lengthMask[k]));
    }
    const int rowFirst = std::max(clip.y0, static_cast<int>(laneMin(reachY0)));
    const int rowLast = std::min(clip.y1, static_cast<int>(laneMax(reachY1)));

    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    for (int py = rowFirst; py <= rowLast; ++py) {
        // The pieces that reach this row, and the columns they reach.
        const __m128 pyf = _mm_set1_ps(static_cast<float>(py));
        const __m128 near = _mm_and_ps(_mm_cmple_ps(reachY0, pyf), _mm_cmpge_ps(reachY1, pyf));
        const int first = std::max(clip.x0, static_cast<int>(laneMin(select(near, reachX0, big))));
        const int last = std::min(clip.x1, static_cast<int>(laneMax(select(near, reachX1, _mm_sub_ps(_mm_setzero_ps(), big)))));
        const PathPiece* nearPieces[4];
        int nearCount = 0;
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_ps(near)); bits != 0; bits &= bits - 1) {
            nearPieces[nearCount++] = &pieces[std::countr_zero(bits)];
        }
        for (int px = first; px <= last; px += 4) {
            // Pixel indices below 2^24 convert exactly, so px + i as float is (float)px + i.
            const __m128 pxf = _mm_add_ps(_mm_set1_ps(static_cast<float>(px)), lanes);
            __m128 dist2 = _mm_set1_ps(std::numeric_limits<float>::infinity());
            for (int k = 0; k < nearCount; ++k) {
                dist2 = _mm_min_ps(dist2, pieceDistance2(*nearPieces[k], pxf, pyf));  // never NaN here
            }
            const __m128 c = coverageAt(dist2, edge, 1.0f);
            const __m128 inSpan = _mm_cmplt_ps(lanes, _mm_set1_ps(static_cast<float>(last - px + 1)));
            PixelGroup& group = batch.groups[batch.groupCount++];
            group.coverage = _mm_and_ps(c, inSpan);
            group.pixel = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
            prefetchGroup(image + group.pixel * 4);
        }
    }
}

void flush(float* image, int width, int height, PathBatch& batch) {
    for (int i = 0; i < batch.pathCount; ++i) {
        const BatchPath& entry = batch.paths[i];
        if (entry.scalar) {
            drawPiecesInOrder(image, width, height, *entry.item);
            continue;
        }
        const StrokePath& path = entry.item->path;
        const __m128 red = _mm_set1_ps(path.r);
        const __m128 green = _mm_set1_ps(path.g);
        const __m128 blue = _mm_set1_ps(path.b);
        for (int g = entry.groupBegin; g < entry.groupEnd; ++g) {
            replaceGroup(image + batch.groups[g].pixel * 4, batch.groups[g].coverage, red, green, blue);
        }
    }
    batch.pathCount = 0;
    batch.groupCount = 0;
}
#endif

}  // namespace

SegmentStroke pathPiece(const StrokePath& path, int k) {
    return {path.x[k], path.y[k], path.x[k + 1], path.y[k + 1], path.radius, path.r, path.g, path.b, 1.0f};
}

bool pathBox(const StrokePath& path, int width, int height, PixelBox& box) {
    const int pieces = std::clamp(path.pieces, 0, 4);
    if (pieces == 0) return false;
    // Within the span limit the pieces' boxes share one pad, so their union is the points'
    // bounding box padded once (the per-piece way below gives the same pixels, only slower).
    float minX = path.x[0];
    float maxX = path.x[0];
    float minY = path.y[0];
    float maxY = path.y[0];
    bool tight = std::fabs(path.radius) < kSpanCoordinateLimit;
    for (int k = 0; k <= pieces; ++k) {
        tight = tight && std::fabs(path.x[k]) < kSpanCoordinateLimit && std::fabs(path.y[k]) < kSpanCoordinateLimit;
        minX = std::min(minX, path.x[k]);
        maxX = std::max(maxX, path.x[k]);
        minY = std::min(minY, path.y[k]);
        maxY = std::max(maxY, path.y[k]);
    }
    if (tight) {
        const float pad = path.radius + 0.5f + kSpanMargin;
        box = {std::max(floorToInt(minX - pad), 0), std::max(floorToInt(minY - pad), 0),
               std::min(ceilToInt(maxX + pad), width - 1), std::min(ceilToInt(maxY + pad), height - 1)};
        return box.x0 <= box.x1 && box.y0 <= box.y1;
    }
    bool any = false;
    for (int k = 0; k < pieces; ++k) {
        PixelBox piece;
        if (!segmentBox(pathPiece(path, k), width, height, piece)) continue;
        box = any ? PixelBox{std::min(box.x0, piece.x0), std::min(box.y0, piece.y0), std::max(box.x1, piece.x1),
                             std::max(box.y1, piece.y1)}
                  : piece;
        any = true;
    }
    return any;
}

void drawClippedPaths(float* image, int width, std::span<const ClippedPath> paths) {
    // The height only bounds piece boxes, which the clips (inside the image) bound already.
    constexpr int kAnyHeight = 1 << 30;
#if CURLWEAVE_RASTER_SSE2
    PathBatch batch;
    for (const ClippedPath& item : paths) {
        const bool vector = vectorFriendly(item, width);
        const int need = vector ? maxGroups(item.clip) : 0;
        if (batch.pathCount == kBatchPaths || batch.groupCount + need > kBatchGroups) {
            flush(image, width, kAnyHeight, batch);
        }
        BatchPath& entry = batch.paths[batch.pathCount++];
        entry.item = &item;
        entry.scalar = !vector;
        entry.groupBegin = batch.groupCount;
        if (vector) listPathGroups(item, image, width, batch);
        entry.groupEnd = batch.groupCount;
    }
    flush(image, width, kAnyHeight, batch);
#else
    for (const ClippedPath& item : paths) drawPiecesInOrder(image, width, kAnyHeight, item);
#endif
}

}  // namespace curlweave::raster
