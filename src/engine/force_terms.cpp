// The terms of the force law around the neighbour repulsion: link attraction, smoothing,
// interference, boil, the clamp and the wall push.

#include "engine/force_terms.h"

#include <cmath>

namespace curlweave {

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

    // The floor is 1.5 full-resolution pixels, so that a preview's nodes are held back as far.
    const float maxDisp = std::max(0.42f * q.nearEff, 1.5f * q.resolution);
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

}  // namespace curlweave
