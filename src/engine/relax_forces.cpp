// The CPU force pass: linked neighbours pull together when stretched, every other node within
// the local far length pushes away, walls push inwards; boil and interference bend the field.
// Both passes below share every term except the walk over the neighbours, so proving their
// walks equal proves the passes equal.

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The constants of one node's repulsion.
struct RepulsionLaw {
    float localFarl, cellSize, stepEff, substDist, doubleDist;
    bool substitute;
    RepulsionLaw(float farl, const SubStepQuantities& q)
        : localFarl(farl), cellSize(q.cellSize), stepEff(q.stepEff), substDist(2.2f * q.nearEff),
          doubleDist(1.6f * q.nearEff), substitute(farl < q.cellSize) {}
    // The push of one neighbour at distance dist, per unit of the offset towards the node.
    float weight(float dist) const {
        const float reach = (substitute && dist < substDist) ? cellSize : localFarl;
        const float w = stepEff * (reach / dist - 1.0f);
        return dist < doubleDist ? w * 2.0f : w;
    }
};

// For each listed slot, the push (dx, dy) × weight of that neighbour on the node at (px, py);
// zero for the slots of the node's two links. Four at a time where SSE2 is there, with the
// same operations lane by lane as the scalar loop (the weight's choices made by masks), so the
// same values.
inline void weighNeighbours(const float* sx, const float* sy, const int32_t* slots, size_t count, float px, float py,
                            int32_t prevSlot, int32_t nextSlot, const RepulsionLaw& law, float* pushX, float* pushY) {
    size_t c = 0;
#if defined(__SSE2__)
    const __m128 vx = _mm_set1_ps(px);
    const __m128 vy = _mm_set1_ps(py);
    const __m128 farl = _mm_set1_ps(law.localFarl);
    const __m128 cell = _mm_set1_ps(law.cellSize);
    const __m128 step = _mm_set1_ps(law.stepEff);
    const __m128 subst = _mm_set1_ps(law.substDist);
    const __m128 twice = _mm_set1_ps(law.doubleDist);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 substituteMask = _mm_castsi128_ps(_mm_set1_epi32(law.substitute ? -1 : 0));
    const __m128i vPrev = _mm_set1_epi32(prevSlot);
    const __m128i vNext = _mm_set1_epi32(nextSlot);
    for (; c + 4 <= count; c += 4) {
        const int32_t s0 = slots[c], s1 = slots[c + 1], s2 = slots[c + 2], s3 = slots[c + 3];
        const __m128 dx = _mm_sub_ps(vx, _mm_set_ps(sx[s3], sx[s2], sx[s1], sx[s0]));
        const __m128 dy = _mm_sub_ps(vy, _mm_set_ps(sy[s3], sy[s2], sy[s1], sy[s0]));
        const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
        const __m128 useCell = _mm_and_ps(substituteMask, _mm_cmplt_ps(dist, subst));
        const __m128 reach = _mm_or_ps(_mm_and_ps(useCell, cell), _mm_andnot_ps(useCell, farl));
        __m128 w = _mm_mul_ps(step, _mm_sub_ps(_mm_div_ps(reach, dist), one));
        const __m128 doubled = _mm_cmplt_ps(dist, twice);
        w = _mm_or_ps(_mm_and_ps(doubled, _mm_mul_ps(w, two)), _mm_andnot_ps(doubled, w));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + c));
        const __m128 link = _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(vs, vPrev), _mm_cmpeq_epi32(vs, vNext)));
        w = _mm_andnot_ps(link, w);
        _mm_storeu_ps(pushX + c, _mm_mul_ps(dx, w));
        _mm_storeu_ps(pushY + c, _mm_mul_ps(dy, w));
    }
#endif
    for (; c < count; ++c) {
        const int32_t s = slots[c];
        const float dx = px - sx[s];
        const float dy = py - sy[s];
        const float w = (s == prevSlot || s == nextSlot) ? 0.0f : law.weight(std::sqrt(dx * dx + dy * dy));
        pushX[c] = dx * w;
        pushY[c] = dy * w;
    }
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
                    const float weight = RepulsionLaw{f.localFarl, q}.weight(std::sqrt(d2));
                    f.fx += dx * weight;
                    f.fy += dy * weight;
                }
            }
        }
        finishNode(nodes, j, f, field, q, params);
    }
}

namespace {

// Appends to out the slots s in [begin, end) whose entry lies within reach of (px, py)
// (0 < d² < reach²), in slot order; returns how many. out needs room for end − begin + 4.
// Four entries at a time where SSE2 is there: the same operations lane by lane as the scalar
// loop, so the same slots; the set lanes of the comparison mask are packed through a table.
inline size_t gatherWithinReach(const float* sx, const float* sy, int32_t begin, int32_t end, float px, float py,
                                float reach2, int32_t* out) {
    size_t count = 0;
    int32_t s = begin;
#if defined(__SSE2__)
    alignas(16) static constexpr int32_t kPacked[16][4] = {
        {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
        {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    static constexpr uint8_t kSetLanes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m128 vx = _mm_set1_ps(px);
    const __m128 vy = _mm_set1_ps(py);
    const __m128 vReach2 = _mm_set1_ps(reach2);
    const __m128 vFloor = _mm_set1_ps(1e-6f);
    for (; s + 4 <= end; s += 4) {
        const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(sx + s));
        const __m128 dy = _mm_sub_ps(vy, _mm_loadu_ps(sy + s));
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const int mask = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(d2, vReach2), _mm_cmpgt_ps(d2, vFloor)));
        const __m128i slots =
            _mm_add_epi32(_mm_set1_epi32(s), _mm_load_si128(reinterpret_cast<const __m128i*>(kPacked[mask])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), slots);
        count += kSetLanes[mask];
    }
#endif
    for (; s < end; ++s) {
        const float dx = px - sx[s];
        const float dy = py - sy[s];
        const float d2 = dx * dx + dy * dy;
        out[count] = s;
        count += static_cast<size_t>((d2 < reach2) & (d2 > 1e-6f));
    }
    return count;
}

// Only where some pixel that can be the midpoint of a pair lies outside the domain does any
// neighbour need the wall test. Decided per cell, over the box of its nodes grown by half the
// largest reach (plus a pixel for rounding: no pair's midpoint lies farther from its node).
float pairMidpointReach(const SubStepQuantities& q) {
    const bool widened = q.interferenceActive || q.boilAmp != 0.0f;
    return 0.5f * q.cellSize * (widened ? 2.2f : 1.0f) + 1.0f;
}

void markCellsNearWalls(const SpatialGrid& grid, std::span<const float> field, const SubStepQuantities& q,
                        NeighbourBuffer& buffer) {
    const float reach = pairMidpointReach(q);
    const size_t cells = static_cast<size_t>(q.gridCols) * static_cast<size_t>(q.gridRows);
    buffer.wallNear.assign(cells, 0);
    buffer.cellBox.resize(cells * 4);
    buffer.wallTiles.begin(q.width, q.height);
    const float* sx = grid.sortedX.data();
    const float* sy = grid.sortedY.data();
    for (size_t cell = 0; cell < cells; ++cell) {
        const int32_t b = grid.cellStart[cell];
        const int32_t e = grid.cellStart[cell + 1];
        if (b == e) continue;
        float minX = sx[b], maxX = minX, minY = sy[b], maxY = minY;
        for (int32_t s = b + 1; s < e; ++s) {
            minX = std::min(minX, sx[s]);
            maxX = std::max(maxX, sx[s]);
            minY = std::min(minY, sy[s]);
            maxY = std::max(maxY, sy[s]);
        }
        int32_t* box = buffer.cellBox.data() + cell * 4;
        box[0] = pixelCoord(minX - reach, q.width);
        box[1] = pixelCoord(maxX + reach, q.width);
        box[2] = pixelCoord(minY - reach, q.height);
        box[3] = pixelCoord(maxY + reach, q.height);
        buffer.wallTiles.require(box[0], box[1], box[2], box[3]);
    }
    buffer.wallTiles.read(field, q.width, q.height);
    for (size_t cell = 0; cell < cells; ++cell) {
        if (grid.cellStart[cell] == grid.cellStart[cell + 1]) continue;
        const int32_t* box = buffer.cellBox.data() + cell * 4;
        buffer.wallNear[cell] = buffer.wallTiles.minOver(box[0], box[1], box[2], box[3]) < -0.5f ? 1 : 0;
    }
}

}  // namespace

void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params) {
    const bool wallTest = q.useAlphaDomain && q.hasField;
    const float wallD2 = (1.5f * q.nearEff) * (1.5f * q.nearEff);
    // Room for every entry of a 5 × 5 window at the per-cell cap.
    const size_t capacity = static_cast<size_t>(25 * kCellVisitCap + 4);
    if (buffer.pushX.size() < capacity) {
        buffer.pushX.resize(capacity);
        buffer.pushY.resize(capacity);
        buffer.slot.resize(capacity);
    }
    const float wallReach = pairMidpointReach(q);
    if (wallTest) markCellsNearWalls(grid, field, q, buffer);
    float* __restrict const bdx = buffer.pushX.data();
    float* __restrict const bdy = buffer.pushY.data();
    int32_t* __restrict const bslot = buffer.slot.data();
    const float* __restrict const sx = grid.sortedX.data();
    const float* __restrict const sy = grid.sortedY.data();
    const int32_t* const sidx = grid.sortedIndex.data();
    const int32_t* const start = grid.cellStart.data();
    const size_t cols = static_cast<size_t>(q.gridCols);
    const int32_t filed = static_cast<int32_t>(grid.sortedIndex.size());
    const bool hasField = q.hasField;
    const size_t width = static_cast<size_t>(q.width);
    constexpr int32_t kAhead = 2;

    for (size_t j = 0; j < q.nodeCount; ++j) {
        if (clearOfForces(nodes[j])) {
            nodes[j].dx = 0.0f;
            nodes[j].dy = 0.0f;
        }
    }

    // Every node is computed alone, so the nodes are taken cell by cell, in blocks of cells,
    // rather than in index order (which the nodes appended by splits scatter over the frame):
    // consecutive nodes then read the same runs and field pixels while they are in cache.
    constexpr int kBlock = 4;
    for (int blockRow = 0; blockRow < q.gridRows; blockRow += kBlock) {
        for (int blockCol = 0; blockCol < q.gridCols; blockCol += kBlock) {
            const int rowEnd = std::min(blockRow + kBlock, q.gridRows);
            const int colEnd = std::min(blockCol + kBlock, q.gridCols);
            for (int cellRow = blockRow; cellRow < rowEnd; ++cellRow) {
                for (int cellCol = blockCol; cellCol < colEnd; ++cellCol) {
                    const size_t ownCell = static_cast<size_t>(cellRow) * cols + static_cast<size_t>(cellCol);
                    const int32_t ownBegin = start[ownCell];
                    const int32_t ownEnd = start[ownCell + 1];
                    if (ownBegin == ownEnd) continue;
                    const bool cellNearWall = wallTest && buffer.wallNear[ownCell] != 0;
                    for (int32_t order = ownBegin; order < ownEnd; ++order) {
                        // The field pixel and record of a node a little ahead, whose reads would
                        // otherwise miss the cache: the field is far larger than any cache.
                        if (order + kAhead < filed) {
                            const size_t ahead = static_cast<size_t>(order + kAhead);
                            const NodeRecord& aheadNode = nodes[static_cast<size_t>(sidx[ahead])];
                            if (validLink(aheadNode.prevNode, nodes.size())) __builtin_prefetch(nodes.data() + aheadNode.prevNode);
                            if (validLink(aheadNode.nextNode, nodes.size())) __builtin_prefetch(nodes.data() + aheadNode.nextNode);
                            if (order + 2 * kAhead < filed) __builtin_prefetch(nodes.data() + sidx[order + 2 * kAhead]);
                            if (hasField) {
                                const size_t pixel = static_cast<size_t>(pixelCoord(sy[ahead], q.height)) * width +
                                                     static_cast<size_t>(pixelCoord(sx[ahead], q.width));
                                __builtin_prefetch(field.data() + pixel * 4);
                            }
                        }
                        const size_t j = static_cast<size_t>(sidx[order]);
                        if (isPinned(nodes[j])) continue;
                        NodeForce f = beginNode(nodes, j, field, q);
                        const float lf2 = f.localFarl * f.localFarl;
                        const CellWindow win = windowAround(f, q);
                        const float px = f.px;
                        const float py = f.py;
                        // Near a wall, narrowed down to the node's own box.
                        const bool wallNear =
                            cellNearWall && buffer.wallTiles.minOver(pixelCoord(px - wallReach, q.width),
                                                                     pixelCoord(px + wallReach, q.width),
                                                                     pixelCoord(py - wallReach, q.height),
                                                                     pixelCoord(py + wallReach, q.height)) < -0.5f;

                        // 1. Gather the entries within reach, by run slot, in visiting order
                        // (slot order is visiting order: runs are stored cell by cell, row-major,
                        // so the cells of one window row form one span unless a cell is over
                        // the visiting cap). Self is out by the distance floor.
                        size_t count = 0;
                        const auto gather = [&](int32_t b, int32_t e) {
                            count += gatherWithinReach(sx, sy, b, e, px, py, lf2, bslot + count);
                        };
                        for (int row = win.row0; row <= win.row1; ++row) {
                            const size_t first = static_cast<size_t>(row) * cols + static_cast<size_t>(win.col0);
                            const size_t last = static_cast<size_t>(row) * cols + static_cast<size_t>(win.col1);
                            bool capped = false;
                            for (size_t cell = first; cell <= last; ++cell) capped |= start[cell + 1] - start[cell] > kCellVisitCap;
                            if (!capped) {
                                gather(start[first], start[last + 1]);
                            } else {
                                for (size_t cell = first; cell <= last; ++cell) {
                                    gather(start[cell], std::min(start[cell + 1], start[cell] + kCellVisitCap));
                                }
                            }
                        }

                        // 2. Near a wall, drop the neighbours behind it, keeping the order.
                        if (wallNear) {
                            size_t kept = 0;
                            for (size_t c = 0; c < count; ++c) {
                                const int32_t slot = bslot[c];
                                const float dx = px - sx[slot];
                                const float dy = py - sy[slot];
                                if (dx * dx + dy * dy > wallD2) {
                                    // A wall between the two: the pixel halfway is outside.
                                    const int mx = pixelCoord(0.5f * (px + sx[slot]), q.width);
                                    const int my = pixelCoord(0.5f * (py + sy[slot]), q.height);
                                    if (buffer.wallTiles.outside(mx, my)) continue;
                                }
                                bslot[kept++] = slot;
                            }
                            count = kept;
                        }

                        // 3. Each neighbour's push d × weight; the two links push with an exact
                        // zero, which leaves the sum below as it is (begun at +0, it is never −0).
                        const int32_t prevSlot = f.prevValid ? grid.nodeSlot[static_cast<size_t>(f.prev)] : -1;
                        const int32_t nextSlot = f.nextValid ? grid.nodeSlot[static_cast<size_t>(f.next)] : -1;
                        weighNeighbours(sx, sy, bslot, count, px, py, prevSlot, nextSlot,
                                        RepulsionLaw{f.localFarl, q}, bdx, bdy);

                        // 4. Sum in visiting order, as the law adds them.
                        float fx = f.fx;
                        float fy = f.fy;
                        for (size_t c = 0; c < count; ++c) {
                            fx += bdx[c];
                            fy += bdy[c];
                        }
                        f.fx = fx;
                        f.fy = fy;
                        finishNode(nodes, j, f, field, q, params);
                    }
                }
            }
        }
    }
}

}  // namespace curlweave
