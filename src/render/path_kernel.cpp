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
void drawPiecesInOrder(float* image, int width, int height, const ClippedPath& item, Columns columns) {
    for (int k = 0; k < std::clamp(item.path.pieces, 0, 4); ++k) {
        ClippedSegment piece{pathPiece(item.path, k), {}};
        if (!segmentBox(piece.seg, width, height, piece.clip)) continue;
        piece.clip = {std::max(piece.clip.x0, item.clip.x0), std::max(piece.clip.y0, item.clip.y0),
                      std::min(piece.clip.x1, item.clip.x1), std::min(piece.clip.y1, item.clip.y1)};
        if (piece.clip.x0 > piece.clip.x1 || piece.clip.y0 > piece.clip.y1) continue;
        drawClippedSegments(image, width, {&piece, 1}, false, columns);
    }
}

// Replace mode keeps, per pixel, the strongest coverage above 1e-4 and above what is there, in
// the colour of the first piece reaching it; all pieces of a path share one colour, so drawing
// them in turn leaves the pixel as one replace with the largest of their coverages would. And as
// they share the radius too, the largest coverage is the one of the smallest squared distance
// (square root, subtraction and clamp never decrease), so the path is visited once: per four
// pixels, each piece's squared distance by the rasteriser's law, their minimum, one coverage,
// written in a second pass in the paths' order.

struct PathPiece {
    Float4 x0, y0, dx, dy, len2;  // the segment's terms, in every lane
    Mask4 hasLength;
};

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

bool vectorFriendly(const ClippedPath& item) {
    const StrokePath& path = item.path;
    if (path.pieces < 1 || path.pieces > 4 || maxGroups(item.clip) > kBatchGroups) {
        return false;
    }
    for (int k = 0; k < path.pieces; ++k) {
        if (!withinSpanLimit(path.x[k], path.y[k], path.x[k + 1], path.y[k + 1], path.radius)) return false;
    }
    return true;  // within the limit every value is finite
}

void listPathGroups(const ClippedPath& item, const float* image, int width, Columns columns, PathBatch& batch) {
    const StrokePath& path = item.path;
    const PixelBox& clip = item.clip;
    const int count = path.pieces;
    const float edge = path.radius + 0.5f;

    // The pieces side by side, one per lane (lanes past the last piece are empty and unused):
    // their terms exactly as makeSegment forms them, and the rows and columns each can reach.
    float xs[8] = {};
    float ys[8] = {};
    for (int k = 0; k <= count; ++k) {
        xs[k] = path.x[k];
        ys[k] = path.y[k];
    }
    const Float4 x0 = simd::load(xs);
    const Float4 y0 = simd::load(ys);
    const Float4 x1 = simd::load(xs + 1);
    const Float4 y1 = simd::load(ys + 1);
    const Float4 dx = x1 - x0;
    const Float4 dy = y1 - y0;
    const Float4 len2 = dx * dx + dy * dy;
    const Mask4 hasLength = len2 > 1e-6f;
    const Float4 xEnd = simd::select(hasLength, x1, x0);  // without length only the start counts
    const Float4 yEnd = simd::select(hasLength, y1, y0);
    const float e = edge + kSpanMargin;
    const Mask4 used = Int4(0, 1, 2, 3) < Int4(count);
    // Reach as whole pixels, held as floats (exact) so lanes can be compared and reduced.
    const float big = 1e9f;
    const Float4 reachX0 = simd::toFloat(ceilToInt(simd::min(x0, xEnd) - e));
    const Float4 reachX1 = simd::toFloat(floorToInt(simd::max(x0, xEnd) + e));
    const Float4 reachY0 = simd::select(used, simd::toFloat(ceilToInt(simd::min(y0, yEnd) - e)), big);
    const Float4 reachY1 = simd::select(used, simd::toFloat(floorToInt(simd::max(y0, yEnd) + e)), -big);
    float dxs[4];
    float dys[4];
    float len2s[4];
    simd::store(dxs, dx);
    simd::store(dys, dy);
    simd::store(len2s, len2);
    const int lengthBits = simd::bits(hasLength);
    PathPiece pieces[4];
    for (int k = 0; k < count; ++k) {
        pieces[k] = {xs[k], ys[k], dxs[k], dys[k], len2s[k], Mask4((lengthBits >> k & 1) != 0)};
    }
    const int rowFirst = std::max(clip.y0, static_cast<int>(simd::reduceMin(reachY0)));
    const int rowLast = std::min(clip.y1, static_cast<int>(simd::reduceMax(reachY1)));

    const Float4 lanes(0.0f, 1.0f, 2.0f, 3.0f);
    for (int py = rowFirst; py <= rowLast; ++py) {
        // The pieces that reach this row, and the columns they reach.
        const Float4 pyf = static_cast<float>(py);
        const Mask4 near = (reachY0 <= pyf) & (reachY1 >= pyf);
        const int first = std::max(clip.x0, static_cast<int>(simd::reduceMin(simd::select(near, reachX0, big))));
        const int last = std::min(clip.x1, static_cast<int>(simd::reduceMax(simd::select(near, reachX1, -big))));
        const PathPiece* nearPieces[4];
        int nearCount = 0;
        for (unsigned lanesNear = static_cast<unsigned>(simd::bits(near)); lanesNear != 0; lanesNear &= lanesNear - 1) {
            nearPieces[nearCount++] = &pieces[std::countr_zero(lanesNear)];
        }
        forEachGroup(first, last, columns, [&](int px, Mask4 live) {
            // Pixel indices below 2^24 convert exactly, so px + i as float is (float)px + i.
            const Float4 pxf = static_cast<float>(px) + lanes;
            Float4 dist2 = std::numeric_limits<float>::infinity();
            for (int k = 0; k < nearCount; ++k) {
                const PathPiece& piece = *nearPieces[k];
                const Float4 d2 = groupDistance2(pxf - piece.x0, pyf - piece.y0, piece.dx, piece.dy, piece.len2,
                                                 piece.hasLength);
                dist2 = simd::min(dist2, d2);  // never NaN here
            }
            const Float4 c = coverageAt(dist2, edge, 1.0f);
            PixelGroup& group = batch.groups[batch.groupCount++];
            group.coverage = simd::onlyWhere(live, c);
            group.pixel = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
            prefetchGroup(image + group.pixel * 4);
        });
    }
}

void flush(float* image, int width, int height, Columns columns, PathBatch& batch) {
    for (int i = 0; i < batch.pathCount; ++i) {
        const BatchPath& entry = batch.paths[i];
        if (entry.scalar) {
            drawPiecesInOrder(image, width, height, *entry.item, columns);
            continue;
        }
        const StrokePath& path = entry.item->path;
        const Float4 red = path.r;
        const Float4 green = path.g;
        const Float4 blue = path.b;
        for (int g = entry.groupBegin; g < entry.groupEnd; ++g) {
            replaceGroup(image + batch.groups[g].pixel * 4, batch.groups[g].coverage, red, green, blue);
        }
    }
    batch.pathCount = 0;
    batch.groupCount = 0;
}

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

void drawClippedPaths(float* image, int width, std::span<const ClippedPath> paths, Columns columns) {
    // The height only bounds piece boxes, which the clips (inside the image) bound already.
    constexpr int kAnyHeight = 1 << 30;
    PathBatch batch;
    const bool roomForGroups = columns.last - columns.first >= 3;
    for (const ClippedPath& item : paths) {
        // Groups stay inside the columns: without room for one there, every path is scalar.
        const bool vector = roomForGroups && vectorFriendly(item);
        const int need = vector ? maxGroups(item.clip) : 0;
        if (batch.pathCount == kBatchPaths || batch.groupCount + need > kBatchGroups) {
            flush(image, width, kAnyHeight, columns, batch);
        }
        BatchPath& entry = batch.paths[batch.pathCount++];
        entry.item = &item;
        entry.scalar = !vector;
        entry.groupBegin = batch.groupCount;
        if (vector) listPathGroups(item, image, width, columns, batch);
        entry.groupEnd = batch.groupCount;
    }
    flush(image, width, kAnyHeight, columns, batch);
}

}  // namespace curlweave::raster
