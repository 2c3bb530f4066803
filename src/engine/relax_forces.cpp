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

#include "base/lane_packing.h"
#include "base/simd.h"
#include "engine/force_terms.h"
#include "engine/relax_lanes_avx2.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

namespace {

// For each listed slot, the push (dx, dy) × weight of that neighbour on the node at (px, py);
// zero for the slots of the node's two links. Four at a time, with the same operations lane by
// lane as the scalar tail (the weight's choices made by masks), so the same values.
// With wide, eight at a time first where the machine can.
inline void weighNeighbours(const float* sx, const float* sy, const int32_t* slots, size_t count, float px, float py,
                            int32_t prevSlot, int32_t nextSlot, const RepulsionLaw& law, float* pushX, float* pushY,
                            bool wide) {
    using simd::Float4;
    using simd::Int4;
    const simd::Mask4 substitute(law.substitute);
    const Int4 prev(prevSlot);
    const Int4 next(nextSlot);
    size_t c = wide ? wide::weighNeighbours(sx, sy, slots, count, px, py, prevSlot, nextSlot, law, pushX, pushY) : 0;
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
// With wide, eight at a time first where the machine can.
inline size_t gatherWithinReach(const float* sx, const float* sy, int32_t begin, int32_t end, float px, float py,
                                float reach2, int32_t* out, bool wide) {
    using simd::Float4;
    int32_t s = begin;
    size_t count = wide ? wide::gatherWithinReach(sx, sy, s, end, px, py, reach2, out) : 0;
    for (; s + 4 <= end; s += 4) {
        const Float4 dx = px - simd::load(sx + s);
        const Float4 dy = py - simd::load(sy + s);
        const Float4 d2 = dx * dx + dy * dy;
        const int within = simd::bits((d2 < reach2) & (d2 > 1e-6f));
        simd::store(out + count, simd::Int4(s) + simd::load(kLanePacking.lanes[within]));
        count += kLanePacking.count[within];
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
                        NeighbourBuffer& buffer, ParallelRunner& parallel, uint64_t fieldGeneration) {
    const float reach = pairMidpointReach(q);
    const size_t cells = static_cast<size_t>(q.gridCols) * static_cast<size_t>(q.gridRows);
    buffer.wallNear.assign(cells, 0);
    buffer.cellBox.resize(cells * 4);
    buffer.wallTiles.begin(q.width, q.height, fieldGeneration);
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
    buffer.wallTiles.read(field, q.width, q.height, parallel);
    for (size_t cell = 0; cell < cells; ++cell) {
        if (grid.cellStart[cell] == grid.cellStart[cell + 1]) continue;
        const int32_t* box = buffer.cellBox.data() + cell * 4;
        buffer.wallNear[cell] = buffer.wallTiles.minOver(box[0], box[1], box[2], box[3]) < -0.5f ? 1 : 0;
    }
}

// One force pass over the grid's runs: its inputs and scratch, named once for the steps of the
// law that each node goes through.
class ForcePass {
public:
    ForcePass(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
              std::span<const float> field, const SubStepQuantities& q, const EngineParams& params,
              ParallelRunner& parallel, uint64_t fieldGeneration)
        : nodes_(nodes), grid_(grid), buffer_(buffer), field_(field), q_(q), params_(params),
          wallTest_(q.useAlphaDomain && q.hasField), wallD2_((1.5f * q.nearEff) * (1.5f * q.nearEff)),
          wallReach_(pairMidpointReach(q)), cols_(static_cast<size_t>(q.gridCols)) {
        // Per thread, room for every entry of a 5 × 5 window at the per-cell cap.
        const size_t capacity = static_cast<size_t>(25 * kCellVisitCap + 4);
        const size_t threads = static_cast<size_t>(parallel.threadCount());
        if (buffer.lists.size() < threads) buffer.lists.resize(threads);
        for (size_t t = 0; t < threads; ++t) {
            NeighbourLists& lists = buffer.lists[t];
            if (lists.slot.size() >= capacity) continue;
            lists.slot.resize(capacity);
            lists.pushX.resize(capacity);
            lists.pushY.resize(capacity);
        }
        if (wallTest_) markCellsNearWalls(grid, field, q, buffer, parallel, fieldGeneration);
        const size_t cells = static_cast<size_t>(q.gridCols) * static_cast<size_t>(q.gridRows);
        for (size_t cell = 0; cell < cells && !anyCellCapped_; ++cell) {
            anyCellCapped_ = grid.cellStart[cell + 1] - grid.cellStart[cell] > kCellVisitCap;
        }
    }

    // The nodes of the cells in rows [row0, row1) and columns [col0, col1), cell by cell, with
    // the lists of the thread that runs it.
    void relaxBlock(int row0, int row1, int col0, int col1, NeighbourLists& lists) {
        const int32_t* start = grid_.cellStart.data();
        for (int row = row0; row < row1; ++row) {
            for (int col = col0; col < col1; ++col) {
                const size_t cell = static_cast<size_t>(row) * cols_ + static_cast<size_t>(col);
                const bool cellNearWall = wallTest_ && buffer_.wallNear[cell] != 0;
                for (int32_t order = start[cell]; order < start[cell + 1]; ++order) {
                    relaxNode(order, cellNearWall, lists);
                }
            }
        }
    }

private:
    // The force on the node at run slot `order`: attraction, repulsion of the neighbours within
    // reach that no wall hides, then the terms after it.
    void relaxNode(int32_t order, bool cellNearWall, NeighbourLists& lists) {
        prefetchAhead(order);
        const size_t j = static_cast<size_t>(grid_.sortedIndex[static_cast<size_t>(order)]);
        if (isPinned(nodes_[j])) return;
        NodeForce f = beginNode(nodes_, j, field_, q_);  // position, local far length, link attraction
        int32_t* slots = lists.slot.data();
        size_t count = gatherNeighbours(f, slots);
        if (cellNearWall && wallWithinReach(f.px, f.py)) count = dropNeighboursBehindWalls(f.px, f.py, count, slots);
        addRepulsion(f, count, lists);
        finishNode(nodes_, j, f, field_, q_, params_);  // smoothing, interference, boil, clamp, wall push
    }

    // The field pixel and records of a node a little ahead, whose reads would otherwise miss the
    // cache: the field is far larger than any cache. Always inlined: GCC takes a function that
    // only prefetches for one without effects and drops its calls before it would inline them.
    [[gnu::always_inline]] void prefetchAhead(int32_t order) const {
        constexpr int32_t kAhead = 2;
        const int32_t filed = static_cast<int32_t>(grid_.sortedIndex.size());
        if (order + kAhead >= filed) return;
        const int32_t* sidx = grid_.sortedIndex.data();
        const size_t ahead = static_cast<size_t>(order + kAhead);
        const NodeRecord& aheadNode = nodes_[static_cast<size_t>(sidx[ahead])];
        if (validLink(aheadNode.prevNode, nodes_.size())) __builtin_prefetch(nodes_.data() + aheadNode.prevNode);
        if (validLink(aheadNode.nextNode, nodes_.size())) __builtin_prefetch(nodes_.data() + aheadNode.nextNode);
        if (order + 2 * kAhead < filed) __builtin_prefetch(nodes_.data() + sidx[order + 2 * kAhead]);
        if (q_.hasField) {
            const size_t row = static_cast<size_t>(pixelCoord(grid_.sortedY[ahead], q_.height));
            const size_t pixel = row * static_cast<size_t>(q_.width) +
                                 static_cast<size_t>(pixelCoord(grid_.sortedX[ahead], q_.width));
            __builtin_prefetch(field_.data() + pixel * 4);
        }
    }

    // The run slots of the entries within the local far length, in visiting order, into the
    // buffer; returns how many. Slot order is visiting order: runs are stored cell by cell,
    // row-major, so the cells of one window row form one span unless a cell is over the visiting
    // cap. The node itself is out by the distance floor.
    size_t gatherNeighbours(const NodeForce& f, int32_t* slots) const {
        const float* sx = grid_.sortedX.data();
        const float* sy = grid_.sortedY.data();
        const int32_t* start = grid_.cellStart.data();
        const float reach2 = f.localFarl * f.localFarl;
        const CellWindow win = windowAround(f, q_);
        size_t count = 0;
        for (int row = win.row0; row <= win.row1; ++row) {
            const size_t first = static_cast<size_t>(row) * cols_ + static_cast<size_t>(win.col0);
            const size_t last = static_cast<size_t>(row) * cols_ + static_cast<size_t>(win.col1);
            bool capped = false;
            if (anyCellCapped_) {
                for (size_t cell = first; cell <= last; ++cell) capped |= start[cell + 1] - start[cell] > kCellVisitCap;
            }
            if (!capped) {
                count += gatherWithinReach(sx, sy, start[first], start[last + 1], f.px, f.py, reach2, slots + count,
                                           wide_);
                continue;
            }
            for (size_t cell = first; cell <= last; ++cell) {
                const int32_t end = std::min(start[cell + 1], start[cell] + kCellVisitCap);
                count += gatherWithinReach(sx, sy, start[cell], end, f.px, f.py, reach2, slots + count, wide_);
            }
        }
        return count;
    }

    // Some pixel outside the domain within the reach of a pair's midpoint: the node's own box,
    // narrowed down from its cell's.
    bool wallWithinReach(float px, float py) const {
        return buffer_.wallTiles.minOver(pixelCoord(px - wallReach_, q_.width), pixelCoord(px + wallReach_, q_.width),
                                         pixelCoord(py - wallReach_, q_.height),
                                         pixelCoord(py + wallReach_, q_.height)) < -0.5f;
    }

    // The first count gathered slots less the neighbours behind a wall (the pixel halfway
    // between the two is outside), in their order; returns how many are kept.
    size_t dropNeighboursBehindWalls(float px, float py, size_t count, int32_t* slots) const {
        const float* sx = grid_.sortedX.data();
        const float* sy = grid_.sortedY.data();
        size_t kept = 0;
        for (size_t c = 0; c < count; ++c) {
            const int32_t slot = slots[c];
            const float dx = px - sx[slot];
            const float dy = py - sy[slot];
            if (dx * dx + dy * dy > wallD2_) {
                const int mx = pixelCoord(0.5f * (px + sx[slot]), q_.width);
                const int my = pixelCoord(0.5f * (py + sy[slot]), q_.height);
                if (buffer_.wallTiles.outside(mx, my)) continue;
            }
            slots[kept++] = slot;
        }
        return kept;
    }

    // Each gathered neighbour's push d × weight, summed in visiting order as the law adds them;
    // the two links push with an exact zero, which leaves the sum as it is (begun at +0, it is
    // never −0).
    void addRepulsion(NodeForce& f, size_t count, NeighbourLists& lists) const {
        const int32_t prevSlot = f.prevValid ? grid_.nodeSlot[static_cast<size_t>(f.prev)] : -1;
        const int32_t nextSlot = f.nextValid ? grid_.nodeSlot[static_cast<size_t>(f.next)] : -1;
        float* pushX = lists.pushX.data();
        float* pushY = lists.pushY.data();
        weighNeighbours(grid_.sortedX.data(), grid_.sortedY.data(), lists.slot.data(), count, f.px, f.py, prevSlot,
                        nextSlot, RepulsionLaw{f.localFarl, q_}, pushX, pushY, wide_);
        float fx = f.fx;
        float fy = f.fy;
        for (size_t c = 0; c < count; ++c) {
            fx += pushX[c];
            fy += pushY[c];
        }
        f.fx = fx;
        f.fy = fy;
    }

    std::vector<NodeRecord>& nodes_;
    const SpatialGrid& grid_;
    NeighbourBuffer& buffer_;
    const std::span<const float> field_;
    const SubStepQuantities& q_;
    const EngineParams& params_;
    const bool wallTest_;
    const float wallD2_;
    const float wallReach_;
    const size_t cols_;
    bool anyCellCapped_ = false;  // some cell holds more entries than a window visits
    const bool wide_ = buffer_.wideLanes && wide::available();
};

}  // namespace

void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params) {
    ParallelRunner inline_;
    computeRelaxForces(nodes, grid, buffer, field, q, params, inline_, 0);
}

void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params,
                        ParallelRunner& parallel, uint64_t fieldGeneration) {
    ForcePass pass(nodes, grid, buffer, field, q, params, parallel, fieldGeneration);
    for (size_t j = 0; j < q.nodeCount; ++j) {
        if (clearOfForces(nodes[j])) {
            nodes[j].dx = 0.0f;
            nodes[j].dy = 0.0f;
        }
    }
    // Every node is computed alone, so the nodes are taken cell by cell, in blocks of cells,
    // rather than in index order (which the nodes appended by splits scatter over the frame):
    // consecutive nodes then read the same runs and field pixels while they are in cache. A job
    // takes a few consecutive blocks in row-major order; each node writes only its own dx, dy.
    constexpr int kBlock = 4;
    constexpr size_t kBlocksPerJob = 4;
    const int blockCols = (q.gridCols + kBlock - 1) / kBlock;
    const size_t blocks = static_cast<size_t>(blockCols) * static_cast<size_t>((q.gridRows + kBlock - 1) / kBlock);
    parallel.forEach(jobCountFor(blocks, kBlocksPerJob), [&](int job, int thread) {
        NeighbourLists& lists = buffer.lists[static_cast<size_t>(thread)];
        const JobRange run = jobRange(blocks, kBlocksPerJob, job);
        for (size_t block = run.begin; block < run.end; ++block) {
            const int row = static_cast<int>(block / static_cast<size_t>(blockCols)) * kBlock;
            const int col = static_cast<int>(block % static_cast<size_t>(blockCols)) * kBlock;
            pass.relaxBlock(row, std::min(row + kBlock, q.gridRows), col, std::min(col + kBlock, q.gridCols), lists);
        }
    });
}

}  // namespace curlweave
