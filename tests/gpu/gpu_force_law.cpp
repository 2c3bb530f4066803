/*
 * Two plain loops stand in for the kernels as the expected result. The force function walks the
 * nodes, sums elastic pull, grid-based repulsion, interference push and boil for each, clamps the
 * sum, adds the wall push and finally copies the totals into dx and dy. It reads the positions,
 * links, cell lists and four-channel field handed to it and builds none of them. The flow function
 * shares just clampCl with it and solves a small least-squares system per pixel.
 */
#include "gpu/gpu_force_law.h"

#include <algorithm>
#include <cmath>

namespace curlweave::test {

namespace {

// trunc(v + 0.5), clamped to the frame; NaN to 0.
int pixelOf(float v, int size) {
    // The range tests come before the cast because converting NaN or an out-of-range float to int
    // is undefined. With size 220, v = 218.4 gives 218, and 218.5 or more gives 219.
    const float t = v + 0.5f;
    if (!(t >= 1.0f)) return 0;
    return t >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(t);
}

// Same scheme without the rounding: v = 50 with cell 22 gives 2. Positions past the grid land in
// its last row or column.
int cellOf(float v, float cell, int count) {
    const float t = v / cell;
    if (!(t >= 1.0f)) return 0;
    return t >= static_cast<float>(count - 1) ? count - 1 : static_cast<int>(t);
}

// OpenCL's clamp: min(max(x, lo), hi).
float clampCl(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }

// A view of the field that owns nothing, so the vector must outlive it. Pixels are row-major with
// four floats each: at width 220, pixel (3, 2) starts at float 1772. Nothing is bounds-checked
// here, so callers clamp first.
struct Field {
    const std::vector<float>& sdf;
    int width;
    const float* at(int px, int py) const {
        return sdf.data() + (static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4;
    }
};

}  // namespace

// Needs at least nodeCount records, a non-zero farl, and a field of width × height × 4 floats
// whenever hasSDF or hasInterference is set. Lists in cellHeads and nodeNextInCell end with a
// negative index.
void gpuRelaxForcesReference(std::vector<NodeRecord>& nodes, const std::vector<int32_t>& cellHeads,
                             const std::vector<int32_t>& nodeNextInCell, const std::vector<float>& sdf,
                             const RelaxUniforms& u) {
    const int n = u.nodeCount;
    const Field field{sdf, u.width};
    // Zero-filled, so nodes skipped below end with dx = dy = 0 rather than with their old values.
    std::vector<float> outX(static_cast<size_t>(n)), outY(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        const NodeRecord& node = nodes[static_cast<size_t>(j)];
        if (!isActive(node) || isPinned(node)) continue;  // 0, 0
        const float px = node.x;
        const float py = node.y;
        const int prev = node.prevNode;
        const int next = node.nextNode;
        // Only the index range is checked, so a link to an inactive node still pulls.
        const bool prevValid = prev >= 0 && prev < n;
        const bool nextValid = next >= 0 && next < n;
        const auto pos = [&](int k) { return std::pair{nodes[static_cast<size_t>(k)].x, nodes[static_cast<size_t>(k)].y}; };

        int ix = 0, iy = 0;
        if (u.hasSDF || u.hasInterference) {
            ix = pixelOf(px, u.width);
            iy = pixelOf(py, u.height);
        }
        const float interW = u.hasInterference ? field.at(ix, iy)[3] : 0.0f;
        // The boil pattern stretches with farl: 22 gives a length of 48.4, while 2 would give 4.4
        // and is raised to 8.
        const float invScale = 1.0f / std::fmax(2.2f * u.farl, 8.0f);
        const float sx = px * invScale;
        const float sy = py * invScale;
        float boilTerm = 0.0f;
        if (u.boilAmount != 0.0f) {
            const float id = static_cast<float>(node.loopID);
            const float wave = std::sin(1.7f * sx + u.boilPhase) * std::cos(1.5f * sy - 0.85f * u.boilPhase) +
                               0.5f * std::cos(2.3f * (sx - sy) + 1.25f * u.boilPhase + 0.7f * id);
            boilTerm = 0.22f * u.boilAmount * wave;
        }
        // The GPU's factor: 0.75 interW, capped at 2.3.
        const float localFarl = u.farl * clampCl(1.0f + 0.75f * interW + boilTerm, 0.75f, 2.3f);

        float fx = 0.0f, fy = 0.0f;
        // Elastic pull: min(1 + (L − nearl) 0.35, 2.5) × stepSize, previous link first.
        for (const auto& [link, valid] : {std::pair{prev, prevValid}, std::pair{next, nextValid}}) {
            if (!valid) continue;
            const auto [qx, qy] = pos(link);
            const float dx = px - qx, dy = py - qy;
            const float len = std::sqrt(dx * dx + dy * dy);
            // Links at or below nearl do not pull. The second test keeps the division below away
            // from zero when nearl itself is tiny.
            if (len > u.nearl && len > 1e-5f) {
                // With nearl 4, stepSize 0.45 and a link of 6, the factor is 1.7 and the pull
                // 0.765. The 2.5 cap takes over about 4.3 beyond nearl.
                const float k = std::fmin(1.0f + (len - u.nearl) * 0.35f, 2.5f) * u.stepSize;
                fx += k * (-dx / len);
                fy += k * (-dy / len);
            }
        }

        // Repulsion: (localFarl / dist − 1) × stepSize, cells around trunc(x / farl).
        const int cx = cellOf(px, u.farl, u.gridCols);
        const int cy = cellOf(py, u.farl, u.gridRows);
        // One ring of neighbouring cells guarantees a reach of farl, so a noticeably larger
        // localFarl needs the second ring.
        const int rad = localFarl > 1.05f * u.farl ? 2 : 1;
        for (int row = std::max(cy - rad, 0); row <= std::min(cy + rad, u.gridRows - 1); ++row) {
            for (int col = std::max(cx - rad, 0); col <= std::min(cx + rad, u.gridCols - 1); ++col) {
                int k = cellHeads[static_cast<size_t>(row) * static_cast<size_t>(u.gridCols) + static_cast<size_t>(col)];
                // The cap is per cell and counts skipped entries too, so the order of the list
                // decides which nodes count in a crowded cell.
                for (int visited = 0; k >= 0 && visited < 256; ++visited, k = nodeNextInCell[static_cast<size_t>(k)]) {
                    if (k == j || k == prev || k == next) continue;
                    const auto [qx, qy] = pos(k);
                    const float dx = px - qx, dy = py - qy;
                    const float d2 = dx * dx + dy * dy;
                    // Coincident nodes, closer than 0.001, have no usable direction and are
                    // skipped. Written as a negation, the test also drops NaN distances.
                    if (!(d2 < localFarl * localFarl && d2 > 1e-6f)) continue;
                    // A wall between two nodes blocks their repulsion, judged by the field at
                    // their midpoint. Pairs within 1.5 nearl (6 for nearl 4) repel regardless.
                    if (u.hasSDF && d2 > (1.5f * u.nearl) * (1.5f * u.nearl) &&
                        field.at(pixelOf(0.5f * (px + qx), u.width), pixelOf(0.5f * (py + qy), u.height))[0] < -0.5f) {
                        continue;
                    }
                    const float dist = std::sqrt(d2);
                    // The weight multiplies the raw offset, so the force has length (localFarl −
                    // dist) × stepSize: 22, 11 and 0.45 give 4.95.
                    const float weight = (localFarl / dist - 1.0f) * u.stepSize;
                    fx += dx * weight;
                    fy += dy * weight;
                }
            }
        }

        // No smoothing on the GPU. Interference push.
        if (u.hasInterference) {
            // The factor 0.125 is one over the full span of 8 pixels. At the frame's edge the span
            // shrinks but the factor stays, which weakens the slope there.
            const int xl = std::max(ix - 4, 0), xr = std::min(ix + 4, u.width - 1);
            const int yu = std::max(iy - 4, 0), yd = std::min(iy + 4, u.height - 1);
            const float dWx = 0.125f * (field.at(xr, iy)[3] - field.at(xl, iy)[3]);
            const float dWy = 0.125f * (field.at(ix, yd)[3] - field.at(ix, yu)[3]);
            // The negative sign pushes nodes towards lower interference.
            const float k = -4.5f * u.stepSize * u.nearl;
            fx += k * dWx;
            fy += k * dWy;
        }

        if (u.boilAmount > 0.0001f) {
            const float ph = u.boilPhase;
            const float curlX = std::sin(1.9f * sy + 1.1f * ph) + 0.5f * std::cos(1.3f * sx - 2.1f * sy - 0.9f * ph);
            const float curlY = -std::cos(1.9f * sx - 0.95f * ph) + 0.5f * std::sin(2.1f * sx + 1.3f * sy + 1.15f * ph);
            const float k = 0.3f * u.boilAmount * u.stepSize;
            fx += k * curlX;
            fy += k * curlY;
            if (prevValid && nextValid) {
                const auto [ax, ay] = pos(prev);
                const auto [bx, by] = pos(next);
                const float tx = bx - ax, ty = by - ay;
                const float tLen = std::sqrt(tx * tx + ty * ty);
                if (tLen > 0.0001f) {
                    // The wave runs along the node index, so it depends on how records are
                    // numbered. It pushes along the normal of the chord between both neighbours,
                    // hence the need for two valid links.
                    const float waveN = std::sin(0.28f * static_cast<float>(j) + 1.4f * ph);
                    const float kn = 0.18f * waveN * u.boilAmount * u.stepSize;
                    fx += kn * (-ty / tLen);
                    fy += kn * (tx / tLen);
                }
            }
        }

        // The GPU's clamp: max(0.45 nearl, 1.5); the wall push after it.
        const float maxDisp = std::fmax(0.45f * u.nearl, 1.5f);
        const float len = std::sqrt(fx * fx + fy * fy);
        // maxDisp is at least 1.5, so len cannot be zero in these divisions.
        if (len > maxDisp) {
            fx = fx / len * maxDisp;
            fy = fy / len * maxDisp;
        }
        if (u.hasSDF) {
            const float* s = field.at(ix, iy);
            if (s[0] < u.wallMargin) {
                // Capped separately, so a wall can still move a node whose other forces used up
                // the clamp. With margin 6, distance 1, repulsion 1.25 and nearl 4, the push of
                // 2.19 is cut to 1.8.
                const float push = std::fmin((u.wallMargin - s[0]) * 0.35f * u.wallRepulsion, maxDisp);
                fx += push * s[1];
                fy += push * s[2];
            }
        }
        outX[static_cast<size_t>(j)] = fx;
        outY[static_cast<size_t>(j)] = fy;
    }
    for (int j = 0; j < n; ++j) {
        nodes[static_cast<size_t>(j)].dx = outX[static_cast<size_t>(j)];
        nodes[static_cast<size_t>(j)].dy = outY[static_cast<size_t>(j)];
    }
}

// Both images need width × height × 4 floats. Flow points from previous to current: a horizontal
// ramp of slope 0.1 moved right by one pixel gives about 0.94, slightly short of 1 because of
// lambda.
std::vector<float> lucasKanadeReference(const std::vector<float>& previous, const std::vector<float>& current,
                                        int width, int height) {
    const auto intensity = [&](const std::vector<float>& image, int x, int y) {
        // Edge pixels repeat outwards, which the gradients need: at x = 2 the window reaches
        // column 0 and its gradient asks for column −1.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float* c = image.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
        // Coverage dominates: opaque black counts 0.7, opaque white 1, and a fully transparent
        // pixel 0 whatever its colour.
        return c[3] * 0.7f + luma * c[3] * 0.3f;
    };
    std::vector<float> flow(static_cast<size_t>(width) * static_cast<size_t>(height) * 2, 0.0f);
    // The two outermost pixels on each side keep zero flow, and an image under 5 pixels in either
    // direction is all zero.
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
            float sxx = 0, syy = 0, sxy = 0, sxt = 0, syt = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int cx = x + dx, cy = y + dy;
                    const float ix = 0.5f * (intensity(current, cx + 1, cy) - intensity(current, cx - 1, cy));
                    const float iy = 0.5f * (intensity(current, cx, cy + 1) - intensity(current, cx, cy - 1));
                    const float it = intensity(current, cx, cy) - intensity(previous, cx, cy);
                    sxx += ix * ix;
                    syy += iy * iy;
                    sxy += ix * iy;
                    sxt += ix * it;
                    syt += iy * it;
                }
            }
            const float lambda = 0.015f;
            // Lambda keeps the system solvable in flat areas: with all sums zero, det is 0.000225,
            // which passes the test and yields zero flow.
            const float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
            if (!(det > 1e-6f)) continue;
            float* out = flow.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 2;
            // Cramer's rule for the symmetric 2 × 2 system with right-hand side (−sxt, −syt).
            out[0] = clampCl((-(syy + lambda) * sxt + sxy * syt) / det, -32.0f, 32.0f);
            out[1] = clampCl((sxy * sxt - (sxx + lambda) * syt) / det, -32.0f, 32.0f);
        }
    }
    return flow;
}

}  // namespace curlweave::test
