#include <algorithm>
#include <cstddef>
#include <limits>

#include "render/raster_common.h"
#include "render/segment_kernel.h"

namespace curlweave::raster {
namespace {

// The scalar way: each piece on its own, inside both the clip and its own box, in order.
void drawPiecesInOrder(float* image, int width, int height, const ClippedPath& item) {
    for (int k = 0; k < item.path.pieces; ++k) {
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
    Segment s;
    int reachX0, reachX1, reachY0, reachY1;  // pixels beyond cannot be covered by this piece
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

int maxGroups(const PixelBox& clip) { return (clip.y1 - clip.y0 + 1) * ((clip.x1 - clip.x0 + 1 + 3) / 4 + 1); }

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

void listPathGroups(const ClippedPath& item, const float* image, int width, PathBatch& batch) {
    const StrokePath& path = item.path;
    const PixelBox& clip = item.clip;
    PathPiece pieces[4];
    int rowFirst = clip.y1 + 1;
    int rowLast = clip.y0 - 1;
    for (int k = 0; k < path.pieces; ++k) {
        PathPiece& piece = pieces[k];
        piece.s = makeSegment(pathPiece(path, k));
        const float e = piece.s.edge + kSpanMargin;
        const float xEnd = piece.s.hasLength ? path.x[k + 1] : path.x[k];
        const float yEnd = piece.s.hasLength ? path.y[k + 1] : path.y[k];
        piece.reachX0 = ceilToInt(std::min(path.x[k], xEnd) - e);
        piece.reachX1 = floorToInt(std::max(path.x[k], xEnd) + e);
        piece.reachY0 = ceilToInt(std::min(path.y[k], yEnd) - e);
        piece.reachY1 = floorToInt(std::max(path.y[k], yEnd) + e);
        rowFirst = std::min(rowFirst, piece.reachY0);
        rowLast = std::max(rowLast, piece.reachY1);
    }
    rowFirst = std::max(rowFirst, clip.y0);
    rowLast = std::min(rowLast, clip.y1);

    const __m128 lanes = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    for (int py = rowFirst; py <= rowLast; ++py) {
        // The pieces that reach this row, and the columns they reach.
        const PathPiece* near[4];
        int nearCount = 0;
        int first = clip.x1 + 1;
        int last = clip.x0 - 1;
        for (int k = 0; k < path.pieces; ++k) {
            if (py < pieces[k].reachY0 || py > pieces[k].reachY1) continue;
            near[nearCount++] = &pieces[k];
            first = std::min(first, pieces[k].reachX0);
            last = std::max(last, pieces[k].reachX1);
        }
        first = std::max(first, clip.x0);
        last = std::min(last, clip.x1);
        const __m128 pyf = _mm_set1_ps(static_cast<float>(py));
        for (int px = first; px <= last; px += 4) {
            // Pixel indices below 2^24 convert exactly, so px + i as float is (float)px + i.
            const __m128 pxf = _mm_add_ps(_mm_set1_ps(static_cast<float>(px)), lanes);
            __m128 dist2 = _mm_set1_ps(std::numeric_limits<float>::infinity());
            for (int k = 0; k < nearCount; ++k) {
                const Segment& s = near[k]->s;
                const __m128 d2 = groupDistance2(s, _mm_sub_ps(pxf, _mm_set1_ps(s.x0)), _mm_sub_ps(pyf, _mm_set1_ps(s.y0)));
                dist2 = _mm_min_ps(dist2, d2);  // never NaN here
            }
            const __m128 c = coverageAt(dist2, pieces[0].s.edge, 1.0f);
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
    bool any = false;
    for (int k = 0; k < std::clamp(path.pieces, 0, 4); ++k) {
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
