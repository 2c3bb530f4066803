#pragma once
// Chamfer distance transform with steps 1 (edge neighbours) and √2 (diagonal neighbours),
// computed for two complementary fields at once: the inside distance (seeded 0 on non-solid
// pixels) and the outside distance (seeded 0 on solid pixels). Pixels without any seed keep
// kChamferFar.
//
// Within a row the three neighbours of the previous row are taken first (a straight loop the
// compiler vectorises) and the carried neighbour of the same row last (the only serial
// dependency). Taking a minimum is exact, so any order that gives each pixel its finished
// neighbours gives the same values as the textbook order.

#include <cstdint>
#include <vector>

#include "base/parallel_for.h"
#include "fields/function_ref.h"

namespace curlweave {

constexpr float kChamferFar = 1e9f;
constexpr float kChamferDiagonal = 1.41421356f;  // √2 rounded to float

// Seeds row y of both fields from its mask row (bit kShapeSolid), then applies the forward
// pass: upper-left, upper, upper-right from the previous row (null above the first row), then
// the left neighbour.
void chamferForwardRow(const uint8_t* maskRow, const float* insideAbove, const float* outsideAbove,
                       float* insideRow, float* outsideRow, int width);

// The backward pass on one row: lower-left, lower, lower-right from the next row (null below the
// last row), then the right neighbour.
void chamferBackwardRow(const float* insideBelow, const float* outsideBelow, float* insideRow, float* outsideRow,
                        int width);

// The forward pass over the whole image (seeding included) and the backward pass, as a
// wavefront of tiles on the runner's threads: tiles are parallelograms whose columns move one to
// the left per row (one to the right in the backward pass), so that every tile depends only on
// tiles of earlier anti-diagonals, and those of one anti-diagonal run side by side, the two
// fields of a tile as two jobs. The tiles depend only on the image size;
// the values equal the row passes'. The backward pass calls insideDone(y, begin, end) once
// columns [begin, end) of row y of the inside field are final, from the thread that made them
// (so it must only touch that part of the row, and not the outside field).
void chamferForwardTiles(const uint8_t* mask, int width, int height, float* inside, float* outside,
                         ParallelRunner& parallel);
void chamferBackwardTiles(int width, int height, float* inside, float* outside, ParallelRunner& parallel,
                          FunctionRef<void(int, int, int)> insideDone);

// Both passes over the whole image; inside and outside are resized to width × height.
void computeChamferDistances(const std::vector<uint8_t>& mask, int width, int height, std::vector<float>& inside,
                             std::vector<float>& outside);
void computeChamferDistances(const std::vector<uint8_t>& mask, int width, int height, std::vector<float>& inside,
                             std::vector<float>& outside, ParallelRunner& parallel);

}  // namespace curlweave
