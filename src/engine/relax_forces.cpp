// The CPU force pass: linked neighbours pull together when stretched, every other node within
// the local far length pushes away, walls push inwards; boil and interference bend the field.
//
// The neighbours are the same as in the plain pass, found in the cell-sorted runs of the grid
// instead of its linked lists and summed in the same order; the pushes are computed four at a
// time and the links' zeroed. Wall tests read a bit map of the outside pixels, only for nodes
// whose neighbourhood holds such a pixel at all.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/simd.h"
#include "engine/force_terms.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

// For each listed slot, the push (dx, dy) × weight of that neighbour on the node at (px, py);
// zero for the slots of the node's two links. Four at a time, with the same operations lane by
// lane as the scalar tail (the weight's choices made by masks), so the same values.
inline void weighNeighbours(const float* sx, const float* sy, const int32_t* slots, size_t count, float px, float py,
                            int32_t prevSlot, int32_t nextSlot, const RepulsionLaw& law, float* pushX, float* pushY) {
    using simd::Float4;
    using simd::Int4;
    const simd::Mask4 substitute(law.substitute);
    const Int4 prev(prevSlot);
    const Int4 next(nextSlot);
    size_t c = 0;
    for (; c + 4 <= count; c += 4) {
        const Float4 dx = px - simd::gather(sx, slots + c);
        const Float4 dy = py - simd::gather(sy, slots + c);
        const Float4 dist = simd::sqrt(dx * dx + dy * dy);
        // law.weight(dist)
        const Float4 reach = simd::select(substitute & (dist < law.substDist), law.cellSize, law.localFarl);
        const Float4 w = law.stepEff * (reach / dist - 1.0f);
        const Float4 weight = simd::select(dist < law.doubleDist, w * 2.0f, w);
        const Int4 slot = simd::load(slots + c);
        const Float4 push = simd::zeroWhere((slot == prev) | (slot == next), weight);
        simd::store(pushX + c, dx * push);
        simd::store(pushY + c, dy * push);
    }
    for (; c < count; ++c) {
        const int32_t s = slots[c];
        const float dx = px - sx[s];
        const float dy = py - sy[s];
        const float w = (s == prevSlot || s == nextSlot) ? 0.0f : law.weight(std::sqrt(dx * dx + dy * dy));
        pushX[c] = dx * w;
        pushY[c] = dy * w;
    }
}

// Appends to out the slots s in [begin, end) whose entry lies within reach of (px, py)
// (0 < d² < reach²), in slot order; returns how many. out needs room for end − begin + 4.
// Four entries at a time with the same operations lane by lane as the scalar tail, so the same
// slots; the set lanes of the comparison mask are packed through a table.
inline size_t gatherWithinReach(const float* sx, const float* sy, int32_t begin, int32_t end, float px, float py,
                                float reach2, int32_t* out) {
    alignas(16) static constexpr int32_t kPacked[16][4] = {
        {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
        {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    static constexpr uint8_t kSetLanes[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    using simd::Float4;
    size_t count = 0;
    int32_t s = begin;
    for (; s + 4 <= end; s += 4) {
        const Float4 dx = px - simd::load(sx + s);
        const Float4 dy = py - simd::load(sy + s);
        const Float4 d2 = dx * dx + dy * dy;
        const int within = simd::bits((d2 < reach2) & (d2 > 1e-6f));
        simd::store(out + count, simd::Int4(s) + simd::load(kPacked[within]));
        count += kSetLanes[within];
    }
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
