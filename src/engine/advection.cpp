#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/simd.h"
#include "engine/centroid_flow_blend.h"
#include "engine/curlweave_engine.h"
#include "engine/domain_projection.h"
#include "engine/pixel_grid.h"
#include "fields/layer_unpack.h"

namespace curlweave {
namespace {

// Per-line bookkeeping of one advection call: where the line's nodes sit, and the island it
// is pulled back to when a node ends up far outside the domain.
struct LoopAnchor {
    double sumX = 0.0;
    double sumY = 0.0;
    int32_t count = 0;
    float targetX = 0.0f;
    float targetY = 0.0f;
    bool hasTarget = false;
};

// sampleRGBABilinear for an image known to hold width × height pixels, inlined into the
// per-pixel trail pass. The arithmetic is the same, operation for operation, so the results are
// identical (a test compares the two); only the size check per call and the floor of a value
// already known to be non-negative (truncation gives the same integer) are left out.
inline void sampleTrailBilinear(const float* image, int width, int height, float x, float y, float* out) {
    const float fx = x > 0.0f ? std::min(x, static_cast<float>(width - 1)) : 0.0f;
    const float fy = y > 0.0f ? std::min(y, static_cast<float>(height - 1)) : 0.0f;
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const size_t stride = static_cast<size_t>(width);
    const float* p00 = image + (static_cast<size_t>(y0) * stride + static_cast<size_t>(x0)) * 4;
    const float* p10 = image + (static_cast<size_t>(y0) * stride + static_cast<size_t>(x1)) * 4;
    const float* p01 = image + (static_cast<size_t>(y1) * stride + static_cast<size_t>(x0)) * 4;
    const float* p11 = image + (static_cast<size_t>(y1) * stride + static_cast<size_t>(x1)) * 4;
    // The four channels as one vector: lane by lane the same operations in the same order.
    using simd::Float4;
    const Float4 a00 = simd::load(p00), a10 = simd::load(p10), a01 = simd::load(p01), a11 = simd::load(p11);
    const float sx = 1.0f - tx;
    const float sy = 1.0f - ty;
    simd::store(out, sy * (sx * a00 + tx * a10) + ty * (sx * a01 + tx * a11));
}

// The same read for every pixel of a row at its own centre (weights 1 and 0): a straight loop
// over the row and the next one, with the same arithmetic as above.
void sampleTrailRowAtCentres(const float* image, int width, int height, int y, float* out) {
    const size_t stride = static_cast<size_t>(width) * 4;
    const float* r0 = image + static_cast<size_t>(y) * stride;
    const float* r1 = image + static_cast<size_t>(std::min(y + 1, height - 1)) * stride;
    const size_t inner = static_cast<size_t>(width - 1) * 4;  // pixels with a right neighbour
    for (size_t i = 0; i < inner; ++i) {
        out[i] = 1.0f * (1.0f * r0[i] + 0.0f * r0[i + 4]) + 0.0f * (1.0f * r1[i] + 0.0f * r1[i + 4]);
    }
    for (size_t i = inner; i < stride; ++i) {  // the last pixel is its own right neighbour
        out[i] = 1.0f * (1.0f * r0[i] + 0.0f * r0[i]) + 0.0f * (1.0f * r1[i] + 0.0f * r1[i]);
    }
}

// Work per job: nodes are projected (up to ten field reads each), trail rows sampled pixel by
// pixel; a few tens of microseconds of either.
constexpr size_t kNodesPerJob = 2048;
constexpr size_t kRowsPerJob = 8;

// clamp with NaN on the lower bound.
float clampOrLow(float v, float lo, float hi) { return v > lo ? std::min(v, hi) : lo; }

}  // namespace

void CurlweaveEngine::computeOpticalFlow(int width, int height) {
    const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    const bool usable = prevColliderRGBA.size() == pixels * 4 && colliderRGBA.size() == prevColliderRGBA.size();
    if (usable && metal && metal->isValid()) {
        flowField.assign(pixels * 2, 0.0f);
        if (metal->dispatchOpticalFlow(prevColliderRGBA, colliderRGBA, width, height, flowField)) {
            blendCentroidOpticalFlow(prevColliderRGBA, colliderRGBA, width, height, flowField);
            return;
        }
    }
    // No dense estimate: blending the shift into the all-zero field gives 0 · 0 + shift · 1
    // everywhere, so the field is filled with that directly (the + 0 turns −0 into +0 as the
    // blend does).
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    if (!usable || !computeCentroidShift(prevColliderRGBA, colliderRGBA, width, height, shiftX, shiftY)) {
        flowField.assign(pixels * 2, 0.0f);
        return;
    }
    const float fx = 0.0f + shiftX;
    const float fy = 0.0f + shiftY;
    flowField.resize(pixels * 2);
    float* u = flowField.data();
    for (size_t i = 0; i < pixels; ++i) {
        u[i * 2] = fx;
        u[i * 2 + 1] = fy;
    }
}

void CurlweaveEngine::advectNodesAndTrail(const EngineParams& params, int width, int height, bool hasFlow) {
    EngineDiagnostics unused;  // the advection keeps no counters and ignores the domain decision
    advectNodesAndTrail(frameContext(width, height, false, unused), params, hasFlow);
}

void CurlweaveEngine::advectNodesAndTrail(const FrameContext& frame, const EngineParams& params, bool hasFlow) {
    const int width = frame.width;
    const int height = frame.height;
    const float a = clampOrLow(params.advectionStrength, 0.0f, 1.0f);
    const bool flowOn = hasFlow && a > 0.0001f;
    const size_t pixels = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    const bool useFlow = flowOn && !flowField.empty() && flowField.size() == pixels * 2;

    std::unordered_map<int32_t, LoopAnchor> anchors;
    if (!nodes.empty()) {
        for (const NodeRecord& node : nodes) {
            if (!isActive(node)) continue;
            LoopAnchor& anchor = anchors[node.loopID];
            anchor.sumX += node.x;
            anchor.sumY += node.y;
            anchor.count += 1;
        }
        // Inside mode only: a node carried far out of its island is pulled toward the island's
        // deepest point (outside, the domain surrounds the shape and has no such point).
        if (params.domainMode == DomainMode::Inside && !frame.islands.empty()) {
            for (auto& [loopId, anchor] : anchors) {
                const float cx = static_cast<float>(anchor.sumX / anchor.count);
                const float cy = static_cast<float>(anchor.sumY / anchor.count);
                float best = 1e18f;
                for (const IslandInfo& island : frame.islands) {
                    const float ex = island.centroidX - cx;
                    const float ey = island.centroidY - cy;
                    const float d = ex * ex + ey * ey;
                    if (d < best) {
                        anchor.targetX = island.deepestX;
                        anchor.targetY = island.deepestY;
                        anchor.hasTarget = true;
                        best = d;
                    }
                }
            }
        }
    }

    // Each node moves alone: runs of the array, one per job, reading the anchors (no longer
    // changed) and the field.
    const float margin = std::max(std::isnan(params.wallMargin) ? 0.0f : params.wallMargin * 0.5f, 1.0f);
    const std::unordered_map<int32_t, LoopAnchor>& lines = anchors;
    const size_t count = nodes.size();
    frame.parallel.forEach(jobCountFor(count, kNodesPerJob), [&](int job, int /*thread*/) {
        const JobRange run = jobRange(count, kNodesPerJob, job);
        for (size_t i = run.begin; i < run.end; ++i) {
            NodeRecord& node = nodes[i];
            if (!isActive(node)) continue;
            const float x0 = node.x;
            const float y0 = node.y;
            if (useFlow) {
                const size_t px = static_cast<size_t>(nodePixelCoord(node.x, width));
                const size_t py = static_cast<size_t>(nodePixelCoord(node.y, height));
                const float* u = flowField.data() + (py * static_cast<size_t>(width) + px) * 2;
                node.x = node.x + u[0] * a;
                node.y = node.y + u[1] * a;
            }
            std::optional<std::pair<float, float>> reference;
            const auto anchor = lines.find(node.loopID);
            if (anchor != lines.end() && anchor->second.hasTarget) {
                reference = std::make_pair(anchor->second.targetX, anchor->second.targetY);
            }
            projectIntoDomain(node, frame.field, width, height, margin, 10, reference);
            const float mx = node.x - x0;
            const float my = node.y - y0;
            // A node carried noticeably is treated as young again so that growth does not split
            // it on the strength of stretch the motion caused.
            if (std::sqrt(mx * mx + my * my) > 0.35f) node.age = std::min(node.age, 0.4f);
        }
    });

    if (trailWidth == width && trailHeight == height && trail.size() == pixels * 4) {
        if (params.renderStyle != RenderStyle::Trail) return;
        const float keep = clampOrLow(params.trailPersistence, 0.0f, 0.999f);
        std::vector<float>& next = frame.scratch.trail;
        next.resize(pixels * 4);
        const size_t w = static_cast<size_t>(width);
        // Each output row reads the old trail only: bands of rows, one per job.
        const size_t rows = static_cast<size_t>(height);
        frame.parallel.forEach(jobCountFor(rows, kRowsPerJob), [&](int job, int /*thread*/) {
            const JobRange band = jobRange(rows, kRowsPerJob, job);
            for (int y = static_cast<int>(band.begin); y < static_cast<int>(band.end); ++y) {
                float* out = next.data() + static_cast<size_t>(y) * w * 4;
                if (!useFlow) {
                    sampleTrailRowAtCentres(trail.data(), width, height, y, out);
                    for (size_t x = 0; x < w; ++x) out[x * 4 + 3] = out[x * 4 + 3] * keep;
                    continue;
                }
                const float* u = flowField.data() + static_cast<size_t>(y) * w * 2;
                for (int x = 0; x < width; ++x, out += 4, u += 2) {
                    const float sx = static_cast<float>(x) - u[0] * a;
                    const float sy = static_cast<float>(y) - u[1] * a;
                    sampleTrailBilinear(trail.data(), width, height, sx, sy, out);
                    out[3] = out[3] * keep;
                }
            }
        });
        trail.swap(next);
    } else {
        // Wrong size (new frame size, or after a reset): start the trail over.
        trailWidth = width;
        trailHeight = height;
        trail.assign(pixels * 4, 0.0f);
    }
}

}  // namespace curlweave
