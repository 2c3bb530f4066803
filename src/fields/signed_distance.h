#pragma once
// From the two chamfer distances to the signed distance to the domain wall (positive inside the
// domain): the zero level half-way across the shape's edge, the outside band, and the walls of
// the layer's rectangle and of the output's edges.

#include <cstdint>
#include <vector>

#include "base/engine_params.h"

namespace curlweave {

// Per-call constants of the signed distance; columnWalls folds the column walls of the edges and
// (with confineToComp) of the layer rectangle into one value per column.
struct SignedDistanceSetup {
    int width = 0;
    int height = 0;
    bool outsideDomain = false;   // domain mode other than 1
    bool band = false;            // outsideDomain with outerShellDistance > 0.5
    float shellDistance = 0.0f;   // render pixels
    bool confine = false;         // confineToComp
    int64_t layerTop = 0;         // layer rectangle rows [layerTop, layerBottom], inclusive
    int64_t layerBottom = 0;
    std::vector<float> columnWalls;
};

void prepareSignedDistance(const EngineParams& params, int width, int height, SignedDistanceSetup& setup);

// Row y: d from the inside distance (solid pixels) or the outside distance, then the band and
// the walls. The solid pixels are those whose inside distance is not 0: the open pixels seed it
// with 0 and every solid pixel lies at least 1 away from them; so the mask is not read, and
// other stages may change its flags meanwhile.
void composeSignedDistanceRow(const SignedDistanceSetup& setup, int y, const float* insideRow, const float* outsideRow,
                              float* signedRow);

// The whole image is domain and only the output's edges are walls: (distance to the nearest
// edge, unit axis away from it, 0) per pixel, ties going left, right, top, bottom.
void writeBoundaryFreeField(int width, int height, std::vector<float>& sdfField);

}  // namespace curlweave
