#include "fields/collider_sdf.h"

#include <algorithm>
#include <cstddef>

#include "fields/chamfer_distance.h"
#include "base/simd.h"
#include "fields/inward_direction.h"
#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int kFieldRowsPerJob = 16;  // about 50 µs of signed distance and direction at 1920 pixels
constexpr int kHalo = 2;              // the direction needs the signed distance of rows y − 2 .. y + 2

// Rows [first, end) of the field: the signed distance of those rows and of two more on each side
// (clamped to the image), then the distance and direction of each row.
void writeFieldRows(const ColliderFieldScratch& s, int width, int height, int first, int end, float* field,
                    std::vector<float>& work) {
    const size_t w = static_cast<size_t>(width);
    const int top = std::max(first - kHalo, 0);
    const int bottom = std::min(end + kHalo, height);
    work.resize(static_cast<size_t>(bottom - top + 2) * w);
    float* signedRows = work.data();
    for (int y = top; y < bottom; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        composeSignedDistanceRow(s.walls, y, s.inside.data() + row, s.outside.data() + row,
                                 signedRows + static_cast<size_t>(y - top) * w);
    }
    float* gradients = signedRows + static_cast<size_t>(bottom - top) * w;  // two rows
    for (int y = first; y < end; ++y) {
        const float* rows[5];
        for (int k = 0; k < 5; ++k) {
            rows[k] = signedRows + static_cast<size_t>(std::clamp(y + k - 2, 0, height - 1) - top) * w;
        }
        writeDistanceAndDirectionRow(rows, width, field + static_cast<size_t>(y) * w * 4, gradients);
    }
    simd::streamFence();  // the rows were written past the caches, by this thread
}

// The two chamfer passes, with the contour mask made as soon as a part of a row has its final
// inside distance.
void computeDistances(const EngineParams& params, int width, int height, ColliderFieldScratch& s,
                      ParallelRunner& parallel) {
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    s.inside.resize(count);
    s.outside.resize(count);
    uint8_t* mask = s.mask.data();
    float* inside = s.inside.data();
    float* outside = s.outside.data();
    chamferForwardTiles(mask, width, height, inside, outside, parallel);
    const float contourDepth = contourMaskDepth(params);
    auto insideDone = [&](int y, int begin, int end) {
        const size_t row = static_cast<size_t>(y) * w + static_cast<size_t>(begin);
        markContourMaskRow(mask + row, inside + row, end - begin, contourDepth);
    };
    chamferBackwardTiles(width, height, inside, outside, parallel, insideDone);
}

}  // namespace

void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands, ColliderFieldScratch& scratch,
                                  ParallelRunner& parallel) {
    islands.clear();
    if (width < 1 || height < 1) {
        sdfField.clear();
        return;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!useAlphaDomain || colliderRGBA.size() < count * 4) {
        writeBoundaryFreeField(width, height, sdfField);
        return;
    }
    sdfField.resize(count * 4);  // every float is written below

    const float threshold = std::clamp(params.alphaThreshold, 0.01f, 0.99f);
    buildSolidMask(colliderRGBA.data(), width, height, threshold, params.invertAlpha, scratch.mask, parallel);
    if (params.domainMode == DomainMode::Outside && !params.allowInternalHoles) {
        fillEnclosedHoles(scratch.mask, width, height, scratch.holes, parallel);
    }
    computeDistances(params, width, height, scratch, parallel);

    // The field in bands of rows, beside the island searches: it reads only the distances.
    prepareSignedDistance(params, width, height, scratch.walls);
    if (scratch.fieldRows.size() < static_cast<size_t>(parallel.threadCount())) {
        scratch.fieldRows.resize(static_cast<size_t>(parallel.threadCount()));
    }
    float* field = sdfField.data();
    const size_t rows = static_cast<size_t>(height);
    auto fieldBand = [&](int job, int thread) {
        const JobRange range = jobRange(rows, kFieldRowsPerJob, job);
        writeFieldRows(scratch, width, height, static_cast<int>(range.begin), static_cast<int>(range.end), field,
                       scratch.fieldRows[static_cast<size_t>(thread)]);
    };
    findIslands(params, width, height, scratch.mask, scratch.inside, scratch.islands, islands, parallel,
                jobCountFor(rows, kFieldRowsPerJob), fieldBand);
}

void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands) {
    ColliderFieldScratch scratch;
    ParallelRunner inlineRunner;
    computeColliderSDFAndIslands(params, colliderRGBA, width, height, useAlphaDomain, sdfField, islands, scratch,
                                 inlineRunner);
}

}  // namespace curlweave
