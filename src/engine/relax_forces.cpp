// The CPU force pass: linked neighbours pull together when stretched, every other node within
// the local far length pushes away, walls push inwards; boil and interference bend the field.
// Both passes below share every term except the walk over the neighbours, so proving their
// walks equal proves the passes equal.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

constexpr int kCellVisitCap = 256;  // list entries visited per cell, skipped ones included

// Everything about node j that does not depend on its neighbours.
struct NodeForce {
    float px = 0.0f;
    float py = 0.0f;
    int ix = 0;         // field pixel
    int iy = 0;
    int32_t prev = -1;  // raw links, compared against neighbour indices
    int32_t next = -1;
    bool prevValid = false;
    bool nextValid = false;
    float localFarl = 0.0f;
    float fx = 0.0f;
    float fy = 0.0f;
};

NodeForce beginNode(const std::vector<NodeRecord>& nodes, size_t j, std::span<const float> field,
                    const SubStepQuantities& q) {
    const size_t n = q.nodeCount;
    const NodeRecord& node = nodes[j];
    NodeForce f;
    f.px = node.x;
    f.py = node.y;
    f.prev = node.prevNode;
    f.next = node.nextNode;
    f.prevValid = validLink(f.prev, n);
    f.nextValid = validLink(f.next, n);

    float interW = 0.0f;
    if (q.hasField) {
        f.ix = pixelCoord(f.px, q.width);
        f.iy = pixelCoord(f.py, q.height);
        if (q.interferenceActive) {
            interW = field[(static_cast<size_t>(f.iy) * static_cast<size_t>(q.width) + static_cast<size_t>(f.ix)) * 4 + 3];
        }
    }

    // Without boil the wave's term is an exact zero, so the three transcendental calls are
    // skipped without changing the sum.
    float boilTerm = 0.0f;
    if (q.boilAmp != 0.0f) {
        const float sx = f.px * q.invScale;
        const float sy = f.py * q.invScale;
        const float wave = std::sin(1.7f * sx + q.boilPhase) * std::cos(1.5f * sy - 0.85f * q.boilPhase) +
                           0.5f * std::cos(2.3f * (sx - sy) + 1.25f * q.boilPhase + 0.7f * static_cast<float>(node.loopID));
        boilTerm = 0.22f * q.boilAmp * wave;
    }
    f.localFarl = q.cellSize * std::clamp(1.0f + 0.65f * interW + boilTerm, 0.75f, 2.2f);

    // Link attraction: a constant pull along each stretched link, previous first.
    const int32_t links[2] = {f.prev, f.next};
    const bool valid[2] = {f.prevValid, f.nextValid};
    for (int side = 0; side < 2; ++side) {
        if (!valid[side]) continue;
        const NodeRecord& other = nodes[static_cast<size_t>(links[side])];
        const float dx = f.px - other.x;
        const float dy = f.py - other.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > q.nearEff && len > 1e-5f) {
            f.fx += q.stepEff * (-dx / len);
            f.fy += q.stepEff * (-dy / len);
        }
    }
    return f;
}

// Smoothing, interference push, boil, clamp and wall push; writes dx, dy.
void finishNode(std::vector<NodeRecord>& nodes, size_t j, NodeForce& f, std::span<const float> field,
                const SubStepQuantities& q, const EngineParams& params) {
    NodeRecord& node = nodes[j];
    if (f.prevValid && f.nextValid) {
        const NodeRecord& a = nodes[static_cast<size_t>(f.prev)];
        const NodeRecord& b = nodes[static_cast<size_t>(f.next)];
        f.fx += 0.08f * ((a.x + b.x) * 0.5f - f.px);
        f.fy += 0.08f * ((a.y + b.y) * 0.5f - f.py);
    }

    const size_t w = static_cast<size_t>(q.width);
    if (q.interferenceActive) {
        const size_t xl = static_cast<size_t>(std::max(f.ix - 4, 0));
        const size_t xr = static_cast<size_t>(std::min(f.ix + 4, q.width - 1));
        const size_t yu = static_cast<size_t>(std::max(f.iy - 4, 0));
        const size_t yd = static_cast<size_t>(std::min(f.iy + 4, q.height - 1));
        const size_t ix = static_cast<size_t>(f.ix);
        const size_t iy = static_cast<size_t>(f.iy);
        const float dWx = 0.125f * (field[(iy * w + xr) * 4 + 3] - field[(iy * w + xl) * 4 + 3]);
        const float dWy = 0.125f * (field[(yd * w + ix) * 4 + 3] - field[(yu * w + ix) * 4 + 3]);
        const float k = -4.5f * q.stepEff * q.nearEff;
        f.fx += k * dWx;
        f.fy += k * dWy;
    }

    if (q.boilAmp > 0.0001f) {
        const float sx = f.px * q.invScale;
        const float sy = f.py * q.invScale;
        const float phase = q.boilPhase;
        const float curlX = std::sin(1.9f * sy + 1.1f * phase) + 0.5f * std::cos(1.3f * sx - 2.1f * sy - 0.9f * phase);
        const float curlY = -std::cos(1.9f * sx - 0.95f * phase) + 0.5f * std::sin(2.1f * sx + 1.3f * sy + 1.15f * phase);
        const float k = 0.3f * q.boilAmp * q.stepEff;
        f.fx += k * curlX;
        f.fy += k * curlY;
        if (f.prevValid && f.nextValid) {
            const NodeRecord& a = nodes[static_cast<size_t>(f.prev)];
            const NodeRecord& b = nodes[static_cast<size_t>(f.next)];
            const float tx = b.x - a.x;
            const float ty = b.y - a.y;
            const float tLen = std::sqrt(tx * tx + ty * ty);
            if (tLen > 0.0001f) {
                const float nx = -ty / tLen;
                const float ny = tx / tLen;
                // 0.28 radian per node index: consecutive nodes undulate as a wave.
                const float waveN = std::sin(0.28f * static_cast<float>(j) + 1.4f * phase);
                const float kn = 0.18f * waveN * q.boilAmp * q.stepEff;
                f.fx += kn * nx;
                f.fy += kn * ny;
            }
        }
    }

    const float maxDisp = std::max(0.42f * q.nearEff, 1.5f);
    const float len = std::sqrt(f.fx * f.fx + f.fy * f.fy);
    if (len > maxDisp) {
        f.fx = f.fx / len * maxDisp;
        f.fy = f.fy / len * maxDisp;
    }

    // After the clamp, so that near a wall the total can reach twice maxDisp.
    if (q.useAlphaDomain && q.hasField) {
        const float* px = field.data() + (static_cast<size_t>(f.iy) * w + static_cast<size_t>(f.ix)) * 4;
        const float d = px[0];
        if (d < params.wallMargin) {
            const float push = std::min((params.wallMargin - d) * 0.35f * params.wallRepulsion, maxDisp);
            f.fx += push * px[1];
            f.fy += push * px[2];
        }
    }
    node.dx = f.fx;
    node.dy = f.fy;
}

bool clearOfForces(const NodeRecord& node) { return !isActive(node) || isPinned(node); }

// The push of one neighbour at distance dist, per unit of the offset towards the node.
inline float repulsionWeight(float localFarl, float dist, const SubStepQuantities& q) {
    const float reach = (localFarl < q.cellSize && dist < 2.2f * q.nearEff) ? q.cellSize : localFarl;
    const float weight = q.stepEff * (reach / dist - 1.0f);
    return dist < 1.6f * q.nearEff ? weight * 2.0f : weight;
}

// A wall between the two nodes: the pixel halfway is outside the domain.
inline bool separatedByWall(const NodeForce& f, float qx, float qy, std::span<const float> field,
                            const SubStepQuantities& q) {
    const size_t mx = static_cast<size_t>(pixelCoord(0.5f * (f.px + qx), q.width));
    const size_t my = static_cast<size_t>(pixelCoord(0.5f * (f.py + qy), q.height));
    return field[(my * static_cast<size_t>(q.width) + mx) * 4] < -0.5f;
}

struct CellWindow {
    int row0, row1, col0, col1;
};

CellWindow windowAround(const NodeForce& f, const SubStepQuantities& q) {
    const int cx = gridCoord(f.px, q.cellSize, q.gridCols);
    const int cy = gridCoord(f.py, q.cellSize, q.gridRows);
    const int rad = f.localFarl > 1.05f * q.cellSize ? 2 : 1;
    return {std::max(cy - rad, 0), std::min(cy + rad, q.gridRows - 1), std::max(cx - rad, 0),
            std::min(cx + rad, q.gridCols - 1)};
}

}  // namespace

void computeRelaxForcesPlain(std::vector<NodeRecord>& nodes, std::span<const int32_t> cellHeads,
                             std::span<const int32_t> nodeNextInCell, std::span<const float> field,
                             const SubStepQuantities& q, const EngineParams& params) {
    const bool wallTest = q.useAlphaDomain && q.hasField;
    const float wallD2 = (1.5f * q.nearEff) * (1.5f * q.nearEff);
    for (size_t j = 0; j < q.nodeCount; ++j) {
        if (clearOfForces(nodes[j])) {
            nodes[j].dx = 0.0f;
            nodes[j].dy = 0.0f;
            continue;
        }
        NodeForce f = beginNode(nodes, j, field, q);
        const float lf2 = f.localFarl * f.localFarl;
        const CellWindow win = windowAround(f, q);
        for (int row = win.row0; row <= win.row1; ++row) {
            for (int col = win.col0; col <= win.col1; ++col) {
                int32_t k = cellHeads[static_cast<size_t>(row) * static_cast<size_t>(q.gridCols) + static_cast<size_t>(col)];
                for (int visited = 0; k >= 0 && visited < kCellVisitCap;
                     ++visited, k = nodeNextInCell[static_cast<size_t>(k)]) {
                    if (static_cast<size_t>(k) == j || k == f.prev || k == f.next) continue;
                    const NodeRecord& other = nodes[static_cast<size_t>(k)];
                    const float dx = f.px - other.x;
                    const float dy = f.py - other.y;
                    const float d2 = dx * dx + dy * dy;
                    if (!(d2 < lf2 && d2 > 1e-6f)) continue;
                    if (wallTest && d2 > wallD2 && separatedByWall(f, other.x, other.y, field, q)) continue;
                    const float weight = repulsionWeight(f.localFarl, std::sqrt(d2), q);
                    f.fx += dx * weight;
                    f.fy += dy * weight;
                }
            }
        }
        finishNode(nodes, j, f, field, q, params);
    }
}

void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params) {
    const bool wallTest = q.useAlphaDomain && q.hasField;
    const float wallD2 = (1.5f * q.nearEff) * (1.5f * q.nearEff);
    // Room for every entry of a 5 × 5 window at the per-cell cap.
    const size_t capacity = static_cast<size_t>(25 * kCellVisitCap);
    if (buffer.dx.size() < capacity) {
        buffer.dx.resize(capacity);
        buffer.dy.resize(capacity);
        buffer.d2.resize(capacity);
        buffer.index.resize(capacity);
        buffer.weight.resize(capacity);
    }
    float* const bdx = buffer.dx.data();
    float* const bdy = buffer.dy.data();
    float* const bd2 = buffer.d2.data();
    int32_t* const bidx = buffer.index.data();
    float* const bw = buffer.weight.data();
    const float* const sx = grid.sortedX.data();
    const float* const sy = grid.sortedY.data();
    const int32_t* const sidx = grid.sortedIndex.data();
    const int32_t* const start = grid.cellStart.data();

    for (size_t j = 0; j < q.nodeCount; ++j) {
        if (clearOfForces(nodes[j])) {
            nodes[j].dx = 0.0f;
            nodes[j].dy = 0.0f;
            continue;
        }
        NodeForce f = beginNode(nodes, j, field, q);
        const float lf2 = f.localFarl * f.localFarl;
        const CellWindow win = windowAround(f, q);
        const float px = f.px;
        const float py = f.py;

        // 1. Gather the candidates inside the reach (by their run slot), in visiting order. Self is out by the
        // distance floor; the links are dropped below. Branch-free: every entry is written and
        // the count advances only for those within reach.
        size_t count = 0;
        for (int row = win.row0; row <= win.row1; ++row) {
            const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(q.gridCols);
            for (int col = win.col0; col <= win.col1; ++col) {
                const size_t cell = rowBase + static_cast<size_t>(col);
                const int32_t b = start[cell];
                const int32_t e = std::min(start[cell + 1], b + kCellVisitCap);
                for (int32_t s = b; s < e; ++s) {
                    const float dx = px - sx[s];
                    const float dy = py - sy[s];
                    const float d2 = dx * dx + dy * dy;
                    bdx[count] = dx;
                    bdy[count] = dy;
                    bd2[count] = d2;
                    bidx[count] = s;
                    count += (d2 < lf2) & (d2 > 1e-6f);
                }
            }
        }

        // 2. Drop the links and the neighbours behind a wall, keeping the order.
        size_t kept = 0;
        for (size_t c = 0; c < count; ++c) {
            const int32_t slot = bidx[c];
            const int32_t k = sidx[slot];
            if (k == f.prev || k == f.next) continue;
            if (wallTest && bd2[c] > wallD2 && separatedByWall(f, sx[slot], sy[slot], field, q)) continue;
            bdx[kept] = bdx[c];
            bdy[kept] = bdy[c];
            bd2[kept] = bd2[c];
            ++kept;
        }

        // 3. Weights, independent of each other (vectorisable).
        const float localFarl = f.localFarl;
        for (size_t c = 0; c < kept; ++c) bw[c] = repulsionWeight(localFarl, std::sqrt(bd2[c]), q);

        // 4. Sum in visiting order, as the law adds them.
        float fx = f.fx;
        float fy = f.fy;
        for (size_t c = 0; c < kept; ++c) {
            fx += bdx[c] * bw[c];
            fy += bdy[c] * bw[c];
        }
        f.fx = fx;
        f.fy = fy;
        finishNode(nodes, j, f, field, q, params);
    }
}

}  // namespace curlweave
