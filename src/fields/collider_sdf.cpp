#include "fields/collider_sdf.h"

#include <algorithm>
#include <cstddef>

#include "fields/chamfer_distance.h"
#include "base/simd.h"
#include "fields/inward_direction.h"
#include "fields/shape_mask.h"

namespace curlweave {
namespace {

constexpr int kSignedRowSlots = 5;  // the direction needs rows y − 2 .. y + 2

// The backward chamfer pass finishes rows from the bottom up; as soon as a row is final its
// signed distance is formed, and a row's field is written once the two rows above it have
// their signed distance. So the five-row window stays in cache and no full-size signed
// distance image is needed.
class FieldWriter {
public:
    FieldWriter(ColliderFieldScratch& s, int width, int height, float* field)
        : s_(s), width_(width), height_(height), field_(field) {
        s_.signedRows.resize(static_cast<size_t>(kSignedRowSlots + 2) * static_cast<size_t>(width));
    }

    float* signedRow(int y) { return s_.signedRows.data() + static_cast<size_t>(y % kSignedRowSlots) * width_; }

    void writeRow(int y) {
        const float* rows[5];
        for (int k = 0; k < 5; ++k) rows[k] = signedRow(std::clamp(y + k - 2, 0, height_ - 1));
        float* work = s_.signedRows.data() + static_cast<size_t>(kSignedRowSlots) * width_;  // two rows
        writeDistanceAndDirectionRow(rows, width_, field_ + static_cast<size_t>(y) * width_ * 4, work);
    }

private:
    ColliderFieldScratch& s_;
    int width_;
    int height_;
    float* field_;
};

void computeFromMask(const EngineParams& params, int width, int height, std::vector<float>& sdfField,
                     ColliderFieldScratch& s) {
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    s.inside.resize(count);
    s.outside.resize(count);
    uint8_t* mask = s.mask.data();
    float* inside = s.inside.data();
    float* outside = s.outside.data();

    chamferForwardPass(mask, width, height, inside, outside);

    prepareSignedDistance(params, width, height, s.walls);
    const float contourDepth = contourMaskDepth(params);
    FieldWriter writer(s, width, height, sdfField.data());
    auto rowDone = [&](int y) {
        const size_t row = static_cast<size_t>(y) * w;
        composeSignedDistanceRow(s.walls, y, mask + row, inside + row, outside + row, writer.signedRow(y));
        markContourMaskRow(mask + row, inside + row, width, contourDepth);
        if (y + 2 < height) writer.writeRow(y + 2);
    };
    chamferBackwardPass(width, height, inside, outside, rowDone);
    for (int y = std::min(1, height - 1); y >= 0; --y) writer.writeRow(y);
    simd::streamFence();
}

}  // namespace

void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands, ColliderFieldScratch& scratch) {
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
    buildSolidMask(colliderRGBA.data(), width, height, threshold, params.invertAlpha, scratch.mask);
    if (params.domainMode == DomainMode::Outside && !params.allowInternalHoles) fillEnclosedHoles(scratch.mask, width, height, scratch.holes);
    computeFromMask(params, width, height, sdfField, scratch);
    findIslands(params, width, height, scratch.mask, scratch.inside, scratch.islands, islands);
}

void computeColliderSDFAndIslands(const EngineParams& params, const std::vector<float>& colliderRGBA, int width,
                                  int height, bool useAlphaDomain, std::vector<float>& sdfField,
                                  std::vector<IslandInfo>& islands) {
    ColliderFieldScratch scratch;
    computeColliderSDFAndIslands(params, colliderRGBA, width, height, useAlphaDomain, sdfField, islands, scratch);
}

}  // namespace curlweave
