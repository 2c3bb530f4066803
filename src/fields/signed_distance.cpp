/*
 * Turns inside and outside distances into one signed distance to the nearest domain wall, a row at
 * a time. The setup step stores the mode and the wall distance of each column, and has to run
 * before any row is composed. Composing a row only reads that setup and writes its own output, so
 * rows do not depend on one another. A separate routine writes distance and direction directly for
 * an image whose only walls are its edges.
 */
#include "fields/signed_distance.h"

#include <algorithm>
#include <cstddef>

namespace curlweave {
namespace {

inline float minf(float a, float b) { return b < a ? b : a; }

// Integer distances are formed in 64 bits: origins and sizes come from the host and their sums
// may leave the 32-bit range.
inline float wallDistance(int64_t v) { return static_cast<float>(v); }

// Distance from the zero level half-way across the shape's edge, positive in the shape. Both
// sides are formed and one is selected, so the row loops stay free of branches.
inline float zeroLevelDistance(float inside, float outside) {
    // A solid pixel at distance 1 gets 0.5 and the open pixel beside it -0.5, which puts the zero
    // midway between their centres.
    const float solidSide = inside - 0.5f;
    const float openSide = 0.5f - outside;
    return inside != 0.0f ? solidSide : openSide;
}

}  // namespace

void prepareSignedDistance(const EngineParams& params, int width, int height, SignedDistanceSetup& setup) {
    setup.width = width;
    setup.height = height;
    setup.outsideDomain = params.domainMode != DomainMode::Inside;
    setup.shellDistance = params.outerShellDistance;
    // A shell of half a pixel or less would not reach the first open pixel, whose distance from
    // the zero level is already 0.5, so it counts as no band.
    setup.band = setup.outsideDomain && params.outerShellDistance > 0.5f;
    setup.confine = params.confineToComp;
    setup.layerTop = params.originOffsetY;
    // The last row is inclusive: an offset of 10 with a height of 5 gives 14.
    setup.layerBottom = static_cast<int64_t>(params.originOffsetY) + params.layerHeight - 1;
    const int64_t layerLeft = params.originOffsetX;
    const int64_t layerRight = static_cast<int64_t>(params.originOffsetX) + params.layerWidth - 1;
    setup.columnWalls.resize(static_cast<size_t>(std::max(width, 0)));
    for (int x = 0; x < width; ++x) {
        // For a width of 5 the edge walls are 0, 1, 2, 1, 0.
        float wall = minf(wallDistance(x), wallDistance(static_cast<int64_t>(width) - 1 - x));
        // Columns outside the layer get a negative value, for example -2 at x = 8 with the layer
        // starting at 10. The minimum then keeps them outside the domain whatever the shape says.
        if (setup.confine) wall = minf(wall, minf(wallDistance(x - layerLeft), wallDistance(layerRight - x)));
        setup.columnWalls[static_cast<size_t>(x)] = wall;
    }
}

void composeSignedDistanceRow(const SignedDistanceSetup& setup, int y, const float* __restrict insideRow,
                              const float* __restrict outsideRow, float* __restrict signedRow) {
    // The row's wall distance is the same for all its pixels, so it is formed once and combined
    // with the column walls in the loops.
    float rowWall = minf(wallDistance(y), wallDistance(static_cast<int64_t>(setup.height) - 1 - y));
    if (setup.confine) rowWall = minf(rowWall, minf(wallDistance(y - setup.layerTop), wallDistance(setup.layerBottom - y)));
    const float* walls = setup.columnWalls.data();
    const int width = setup.width;
    const float shell = setup.shellDistance;
    // One loop per case keeps each a straight select-and-minimum loop.
    if (!setup.outsideDomain) {
        for (int x = 0; x < width; ++x) {
            const float d = zeroLevelDistance(insideRow[x], outsideRow[x]);
            signedRow[x] = minf(d, minf(walls[x], rowWall));
        }
    } else if (setup.band) {
        for (int x = 0; x < width; ++x) {
            const float d = zeroLevelDistance(insideRow[x], outsideRow[x]);
            // Positive only between the shape's edge and the shell. With a shell of 4, an open
            // pixel at distance 3 has d = -2.5 and gets min(1.5, 2.5) = 1.5, while one at distance
            // 5 gets -0.5.
            signedRow[x] = minf(minf(d + shell, -d), minf(walls[x], rowWall));
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const float d = zeroLevelDistance(insideRow[x], outsideRow[x]);
            // Without a band the domain is everything outside the shape, so the sign is simply
            // flipped.
            signedRow[x] = minf(-d, minf(walls[x], rowWall));
        }
    }
}

void writeBoundaryFreeField(int width, int height, std::vector<float>& sdfField) {
    const size_t w = static_cast<size_t>(std::max(width, 0));
    sdfField.resize(w * static_cast<size_t>(std::max(height, 0)) * 4);
    for (int y = 0; y < height; ++y) {
        float* out = sdfField.data() + static_cast<size_t>(y) * w * 4;
        const int top = y;
        const int bottom = height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const int left = x;
            const int right = width - 1 - x;
            // The distances stay integers until they are stored, so the equality tests below are
            // exact and one of the four sides always matches. In a 5 by 5 image the pixel (1, 2)
            // gets distance 1 and direction (1, 0).
            const int m = std::min(std::min(left, right), std::min(top, bottom));
            float gx = 0.0f;
            float gy = 0.0f;
            if (m == left) gx = 1.0f;
            else if (m == right) gx = -1.0f;
            else if (m == top) gy = 1.0f;
            else gy = -1.0f;
            out[4 * x + 0] = static_cast<float>(m);
            out[4 * x + 1] = gx;
            out[4 * x + 2] = gy;
            out[4 * x + 3] = 0.0f;
        }
    }
}

}  // namespace curlweave
