/*
 * Builds two distance fields from one mask, each pixel being a seed in exactly one of them. A
 * forward sweep seeds the rows and carries distances down and to the right; a backward sweep then
 * carries them up and to the left, so it needs the forward results in place. The row functions
 * each handle one row given its finished neighbour row, and the whole-image functions run the
 * tiled sweeps in that same order.
 */
#include "fields/chamfer_distance.h"

#include <cstddef>

#include "fields/shape_mask.h"

namespace curlweave {
namespace {

// Keeps a on ties and when b is NaN, since the comparison is then false.
inline float minf(float a, float b) { return b < a ? b : a; }

// row[x] = min(row[x], other[x] + 1, other[x − 1] + √2, other[x + 1] + √2), neighbours
// outside the row ignored.
void takeAdjacentRow(const float* __restrict other, float* __restrict row, int width) {
    // A single column has no diagonal neighbours, and other[1] would lie outside the row. At width
    // 2 the middle loop is empty and the two edge statements do all the work.
    if (width == 1) {
        row[0] = minf(row[0], other[0] + 1.0f);
        return;
    }
    row[0] = minf(row[0], minf(other[0] + 1.0f, other[1] + kChamferDiagonal));
    for (int x = 1; x < width - 1; ++x) {
        row[x] = minf(row[x], minf(other[x] + 1.0f, minf(other[x - 1] + kChamferDiagonal, other[x + 1] + kChamferDiagonal)));
    }
    row[width - 1] = minf(row[width - 1], minf(other[width - 1] + 1.0f, other[width - 2] + kChamferDiagonal));
}

void seedRow(const uint8_t* __restrict maskRow, float* __restrict insideRow, float* __restrict outsideRow, int width) {
    for (int x = 0; x < width; ++x) {
        const bool solid = (maskRow[x] & kShapeSolid) != 0;
        insideRow[x] = solid ? kChamferFar : 0.0f;
        outsideRow[x] = solid ? 0.0f : kChamferFar;
    }
}

}  // namespace

void chamferForwardRow(const uint8_t* maskRow, const float* insideAbove, const float* outsideAbove,
                       float* insideRow, float* outsideRow, int width) {
    // Seeding overwrites the row, so it has to come before any minimum is taken into it.
    seedRow(maskRow, insideRow, outsideRow, width);
    // Only the inside pointer is tested; both must be null or both valid.
    if (insideAbove != nullptr) {
        takeAdjacentRow(insideAbove, insideRow, width);
        takeAdjacentRow(outsideAbove, outsideRow, width);
    }
    // Carries the finished left neighbour along: an outside row seeded far, 0, far, far with no
    // row above becomes far, 0, 1, 2.
    float in = insideRow[0];
    float out = outsideRow[0];
    for (int x = 1; x < width; ++x) {
        in = minf(insideRow[x], in + 1.0f);
        out = minf(outsideRow[x], out + 1.0f);
        insideRow[x] = in;
        outsideRow[x] = out;
    }
}

// Does no seeding, so the row must already hold its forward result. With no row below, far, 0, 1,
// 2 becomes 1, 0, 1, 2.
void chamferBackwardRow(const float* insideBelow, const float* outsideBelow, float* insideRow, float* outsideRow,
                        int width) {
    if (insideBelow != nullptr) {
        takeAdjacentRow(insideBelow, insideRow, width);
        takeAdjacentRow(outsideBelow, outsideRow, width);
    }
    float in = insideRow[width - 1];
    float out = outsideRow[width - 1];
    for (int x = width - 2; x >= 0; --x) {
        in = minf(insideRow[x], in + 1.0f);
        out = minf(outsideRow[x], out + 1.0f);
        insideRow[x] = in;
        outsideRow[x] = out;
    }
}

void computeChamferDistances(const std::vector<uint8_t>& mask, int width, int height, std::vector<float>& inside,
                             std::vector<float>& outside, ParallelRunner& parallel) {
    // An empty image clears both outputs, so results of an earlier call do not linger.
    if (width < 1 || height < 1) {
        inside.clear();
        outside.clear();
        return;
    }
    // Resizing keeps old values; the seeding in the forward pass is what replaces them.
    inside.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    outside.resize(inside.size());
    chamferForwardTiles(mask.data(), width, height, inside.data(), outside.data(), parallel);
    // Both fields are used only after the call returns, so finished spans need no reaction here.
    auto nothing = [](int, int, int) {};
    chamferBackwardTiles(width, height, inside.data(), outside.data(), parallel, nothing);
}

void computeChamferDistances(const std::vector<uint8_t>& mask, int width, int height, std::vector<float>& inside,
                             std::vector<float>& outside) {
    ParallelRunner inlineRunner;
    computeChamferDistances(mask, width, height, inside, outside, inlineRunner);
}

}  // namespace curlweave
