/*
 * Holds the OpenCL C text of two kernels and hands it out for compilation at run time. The
 * relaxation kernel sums link pull, neighbour repulsion, interference and boil terms for one node
 * per thread, limits the length of the sum and then adds the wall push. Threads read each other's
 * positions but write only their own dx and dy, so their order doesn't matter. The flow kernel
 * gathers gradient sums over a window around each pixel and solves a 2 × 2 system for its motion.
 * Both return early for threads beyond the real data, because the host rounds its grids up.
 */
#include "gpu/kernel_source.h"

namespace curlweave {

namespace {

// OpenCL C, compiled at run time with the default options. Contraction into fused multiply-adds
// is switched off here, as for the C++ code, so that the kernels round like the CPU code they
// are compared with.
constexpr const char kSource[] = R"CLC(
#pragma OPENCL FP_CONTRACT OFF

typedef struct {
    float x;
    float y;
    float dx;
    float dy;
    float r;
    float g;
    float b;
    float age;
    int prevNode;
    int nextNode;
    int loopID;
    uint flags;
} NodeRecord;

typedef struct {
    int nodeCount;
    int gridCols;
    int gridRows;
    int width;
    int height;
    float nearl;
    float farl;
    float stepSize;
    float wallMargin;
    float wallRepulsion;
    int hasSDF;
    int hasInterference;
    float boilAmount;
    float boilPhase;
} RelaxUniforms;

typedef struct {
    int width;
    int height;
} OpticalFlowUniforms;

#define NODE_ACTIVE 1u
#define NODE_PINNED 2u
#define CELL_VISIT_CAP 256

// trunc(v + 0.5) clamped to [0, size - 1]; NaN gives 0.
inline int pixelCoord(float v, int size) {
    const float t = v + 0.5f;
    if (!(t >= 1.0f)) return 0;
    const float hi = (float)(size - 1);
    if (t >= hi) return size - 1;
    return (int)t;
}

// trunc(v / cell) clamped to [0, count - 1]; NaN gives 0.
inline int gridCoord(float v, float cell, int count) {
    const float t = v / cell;
    if (!(t >= 1.0f)) return 0;
    const float hi = (float)(count - 1);
    if (t >= hi) return count - 1;
    return (int)t;
}

inline size_t pixelIndex(int px, int py, int width) { return (size_t)py * (size_t)width + (size_t)px; }

inline bool validLink(int link, int count) { return link >= 0 && link < count; }

// Threads read x, y, links and flags of other records and write only dx, dy of their own.
__kernel void kernel_relax_forces(__global NodeRecord* nodes, __global const int* cellHeads,
                                  __global const int* nodeNextInCell, __global const float4* sdfGrad,
                                  const RelaxUniforms u) {
    const int v = (int)get_global_id(0);
    if (v >= u.nodeCount) return;
    const uint flags = nodes[v].flags;
    if ((flags & NODE_ACTIVE) == 0u || (flags & NODE_PINNED) != 0u) {
        nodes[v].dx = 0.0f;
        nodes[v].dy = 0.0f;
        return;
    }
    const int n = u.nodeCount;
    const float px = nodes[v].x;
    const float py = nodes[v].y;
    const int prev = nodes[v].prevNode;
    const int next = nodes[v].nextNode;
    const bool prevValid = validLink(prev, n);
    const bool nextValid = validLink(next, n);

    int ix = 0;
    int iy = 0;
    if (u.hasSDF != 0 || u.hasInterference != 0) {
        ix = pixelCoord(px, u.width);
        iy = pixelCoord(py, u.height);
    }
    const float interW = u.hasInterference != 0 ? sdfGrad[pixelIndex(ix, iy, u.width)].w : 0.0f;

    const float invScale = 1.0f / fmax(2.2f * u.farl, 8.0f);
    const float sx = px * invScale;
    const float sy = py * invScale;
    float boilTerm = 0.0f;
    if (u.boilAmount != 0.0f) {
        const float wave = sin(1.7f * sx + u.boilPhase) * cos(1.5f * sy - 0.85f * u.boilPhase) +
                           0.5f * cos(2.3f * (sx - sy) + 1.25f * u.boilPhase + 0.7f * (float)nodes[v].loopID);
        boilTerm = 0.22f * u.boilAmount * wave;
    }
    const float localFarl = u.farl * clamp(1.0f + 0.75f * interW + boilTerm, 0.75f, 2.3f);

    float fx = 0.0f;
    float fy = 0.0f;

    // Elastic pull along each stretched link, previous first.
    const int links[2] = {prev, next};
    const bool valid[2] = {prevValid, nextValid};
    for (int side = 0; side < 2; ++side) {
        if (!valid[side]) continue;
        const float dx = px - nodes[links[side]].x;
        const float dy = py - nodes[links[side]].y;
        const float len = sqrt(dx * dx + dy * dy);
        if (len > u.nearl && len > 1e-5f) {
            const float k = fmin(1.0f + (len - u.nearl) * 0.35f, 2.5f) * u.stepSize;
            fx += k * (-dx / len);
            fy += k * (-dy / len);
        }
    }

    // Repulsion from the grid cells around the node's own.
    const int cx = gridCoord(px, u.farl, u.gridCols);
    const int cy = gridCoord(py, u.farl, u.gridRows);
    const int rad = localFarl > 1.05f * u.farl ? 2 : 1;
    const float lf2 = localFarl * localFarl;
    const float wallD2 = (1.5f * u.nearl) * (1.5f * u.nearl);
    const int row0 = max(cy - rad, 0);
    const int row1 = min(cy + rad, u.gridRows - 1);
    const int col0 = max(cx - rad, 0);
    const int col1 = min(cx + rad, u.gridCols - 1);
    for (int row = row0; row <= row1; ++row) {
        for (int col = col0; col <= col1; ++col) {
            int k = cellHeads[(size_t)row * (size_t)u.gridCols + (size_t)col];
            for (int visited = 0; k >= 0 && k < n && visited < CELL_VISIT_CAP; ++visited, k = nodeNextInCell[k]) {
                if (k == v || k == prev || k == next) continue;
                const float qx = nodes[k].x;
                const float qy = nodes[k].y;
                const float dx = px - qx;
                const float dy = py - qy;
                const float d2 = dx * dx + dy * dy;
                if (!(d2 < lf2 && d2 > 1e-6f)) continue;
                if (u.hasSDF != 0 && d2 > wallD2) {
                    const int mx = pixelCoord(0.5f * (px + qx), u.width);
                    const int my = pixelCoord(0.5f * (py + qy), u.height);
                    if (sdfGrad[pixelIndex(mx, my, u.width)].x < -0.5f) continue;
                }
                const float dist = sqrt(d2);
                const float weight = (localFarl / dist - 1.0f) * u.stepSize;
                fx += dx * weight;
                fy += dy * weight;
            }
        }
    }

    // Push down the interference potential.
    if (u.hasInterference != 0) {
        const int xl = max(ix - 4, 0);
        const int xr = min(ix + 4, u.width - 1);
        const int yu = max(iy - 4, 0);
        const int yd = min(iy + 4, u.height - 1);
        const float dWx = 0.125f * (sdfGrad[pixelIndex(xr, iy, u.width)].w - sdfGrad[pixelIndex(xl, iy, u.width)].w);
        const float dWy = 0.125f * (sdfGrad[pixelIndex(ix, yd, u.width)].w - sdfGrad[pixelIndex(ix, yu, u.width)].w);
        const float k = -4.5f * u.stepSize * u.nearl;
        fx += k * dWx;
        fy += k * dWy;
    }

    // Boil: a curl-noise drift and a wave along the line's normal.
    if (u.boilAmount > 0.0001f) {
        const float phase = u.boilPhase;
        const float curlX = sin(1.9f * sy + 1.1f * phase) + 0.5f * cos(1.3f * sx - 2.1f * sy - 0.9f * phase);
        const float curlY = -cos(1.9f * sx - 0.95f * phase) + 0.5f * sin(2.1f * sx + 1.3f * sy + 1.15f * phase);
        const float k = 0.3f * u.boilAmount * u.stepSize;
        fx += k * curlX;
        fy += k * curlY;
        if (prevValid && nextValid) {
            const float tx = nodes[next].x - nodes[prev].x;
            const float ty = nodes[next].y - nodes[prev].y;
            const float tLen = sqrt(tx * tx + ty * ty);
            if (tLen > 0.0001f) {
                const float nx = -ty / tLen;
                const float ny = tx / tLen;
                const float waveN = sin(0.28f * (float)v + 1.4f * phase);
                const float kn = 0.18f * waveN * u.boilAmount * u.stepSize;
                fx += kn * nx;
                fy += kn * ny;
            }
        }
    }

    const float maxDisp = fmax(0.45f * u.nearl, 1.5f);
    const float len = sqrt(fx * fx + fy * fy);
    if (len > maxDisp) {
        fx = fx / len * maxDisp;
        fy = fy / len * maxDisp;
    }

    // The wall push comes after the clamp, so near a wall the total can reach twice maxDisp.
    if (u.hasSDF != 0) {
        const float4 s = sdfGrad[pixelIndex(ix, iy, u.width)];
        if (s.x < u.wallMargin) {
            const float push = fmin((u.wallMargin - s.x) * 0.35f * u.wallRepulsion, maxDisp);
            fx += push * s.y;
            fy += push * s.z;
        }
    }
    nodes[v].dx = fx;
    nodes[v].dy = fy;
}

// Alpha-weighted intensity, clamp-to-edge.
inline float intensityAt(__global const float4* image, int px, int py, int width, int height) {
    const float4 c = image[pixelIndex(clamp(px, 0, width - 1), clamp(py, 0, height - 1), width)];
    const float luma = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
    return c.w * 0.7f + luma * c.w * 0.3f;
}

// Regularised Lucas-Kanade over a 5 x 5 window; the spatial derivatives come from the current
// image only. Pixels per frame, clamped to +-32; a 2-pixel border is always zero.
__kernel void kernel_lucas_kanade_flow(__global const float4* prevCol, __global const float4* currCol,
                                       __global float2* flowOut, const OpticalFlowUniforms u) {
    const int x = (int)get_global_id(0);
    const int y = (int)get_global_id(1);
    if (x >= u.width || y >= u.height) return;
    const size_t idx = pixelIndex(x, y, u.width);
    if (x < 2 || y < 2 || x >= u.width - 2 || y >= u.height - 2) {
        flowOut[idx] = (float2)(0.0f, 0.0f);
        return;
    }
    float sxx = 0.0f;
    float syy = 0.0f;
    float sxy = 0.0f;
    float sxt = 0.0f;
    float syt = 0.0f;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int cx = x + dx;
            const int cy = y + dy;
            const float ix = 0.5f * (intensityAt(currCol, cx + 1, cy, u.width, u.height) -
                                     intensityAt(currCol, cx - 1, cy, u.width, u.height));
            const float iy = 0.5f * (intensityAt(currCol, cx, cy + 1, u.width, u.height) -
                                     intensityAt(currCol, cx, cy - 1, u.width, u.height));
            const float it = intensityAt(currCol, cx, cy, u.width, u.height) -
                             intensityAt(prevCol, cx, cy, u.width, u.height);
            sxx += ix * ix;
            syy += iy * iy;
            sxy += ix * iy;
            sxt += ix * it;
            syt += iy * it;
        }
    }
    const float lambda = 0.015f;
    const float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    float2 v = (float2)(0.0f, 0.0f);
    if (det > 1e-6f) {
        v.x = clamp((-(syy + lambda) * sxt + sxy * syt) / det, -32.0f, 32.0f);
        v.y = clamp((sxy * sxt - (sxx + lambda) * syt) / det, -32.0f, 32.0f);
    }
    flowOut[idx] = v;
}
)CLC";

}  // namespace

// The length leaves out the literal's terminating zero: for "ab", sizeof is 3 and the view has 2
// characters. This works because kSource is an array; sizeof on a pointer would give the pointer's
// size. The array has static storage, so the view stays valid for the whole run. Host code depends
// on the text in three ways: kernels are looked up by name, arguments are bound by position, and
// structs are copied as bytes. In the text, NodeRecord has 12 four-byte fields (48 bytes) and
// RelaxUniforms 14 (56 bytes), so a field changed on one side must change on the other.
std::string_view curlweaveKernelSource() { return {kSource, sizeof kSource - 1}; }

}  // namespace curlweave
