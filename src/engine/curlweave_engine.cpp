#include "engine/curlweave_engine.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "engine/line_validation.h"
#include "engine/simulation_scratch.h"
#include "fields/layer_unpack.h"
#include "log/curlweave_logger.h"

namespace curlweave {

CurlweaveEngine::CurlweaveEngine()
    : metal(std::make_unique<CurlweaveMetal>()), scratch_(std::make_unique<SimulationScratch>()) {}

// Members go in reverse declaration order, so the GPU context is released last.
CurlweaveEngine::~CurlweaveEngine() = default;

void CurlweaveEngine::resetSimulation() {
    std::lock_guard<std::mutex> lock(mutex);
    nodes.clear();
    trail.clear();  // trailWidth/Height stay; the size mismatch re-creates the trail on next use
    lastEvaluatedFrame = kNoFrame;
    lastStructuralHash = 0;
    nextLoopId = 1;
    cache.invalidateAll();
    statelessResume_.clear();
    CURLWEAVE_LOG(INFO, "CurlweaveEngine::resetSimulation completed");
}

FrameContext CurlweaveEngine::frameContext(int width, int height, bool useAlphaDomain, EngineDiagnostics& diagnostics,
                                           uint64_t fieldGeneration) {
    return FrameContext{width, height, useAlphaDomain, sdfField, sourceRGBA, islands, driverScratch_, parallel_,
                        diagnostics, fieldGeneration};
}

void CurlweaveEngine::spawnLoopFromPoints(const std::vector<std::pair<float, float>>& points, bool closed,
                                          const EngineParams& params, int width, int height) {
    EngineDiagnostics unused;
    spawnLoopFromPoints(frameContext(width, height, false, unused), points, closed, params);
}

void CurlweaveEngine::spawnLoopFromPoints(const FrameContext& frame, const std::vector<std::pair<float, float>>& points,
                                          bool closed, const EngineParams& params) {
    const int width = frame.width;
    const int height = frame.height;
    const size_t n = points.size();
    if (n < (closed ? 3u : 2u)) return;
    const size_t base = nodes.size();
    // The line is created whole or not at all.
    if (params.maxNodes < 0 || base + n > static_cast<size_t>(params.maxNodes)) return;

    const int id = nextLoopId++;
    const float maxX = std::max(2.0f, static_cast<float>(width - 3));
    const float maxY = std::max(2.0f, static_cast<float>(height - 3));
    nodes.reserve(base + n);
    for (size_t i = 0; i < n; ++i) {
        NodeRecord node{};
        // A NaN coordinate lands on the lower bound rather than leaking into the simulation.
        const float px = points[i].first;
        const float py = points[i].second;
        node.x = px > 2.0f ? std::min(px, maxX) : 2.0f;
        node.y = py > 2.0f ? std::min(py, maxY) : 2.0f;

        float sample[4];
        sampleRGBABilinear(frame.source, width, height, node.x, node.y, sample);
        if (sample[3] > 0.05f) {
            node.r = sample[0];
            node.g = sample[1];
            node.b = sample[2];
        } else {
            const float t = static_cast<float>(i) / static_cast<float>(n - 1);
            node.r = params.primaryColor[0] * (1.0f - t) + params.secondaryColor[0] * t;
            node.g = params.primaryColor[1] * (1.0f - t) + params.secondaryColor[1] * t;
            node.b = params.primaryColor[2] * (1.0f - t) + params.secondaryColor[2] * t;
        }
        node.age = 0.0f;
        node.loopID = id;
        const int32_t b = static_cast<int32_t>(base);
        const int32_t ii = static_cast<int32_t>(i);
        const int32_t nn = static_cast<int32_t>(n);
        if (closed) {
            node.prevNode = b + (ii + nn - 1) % nn;
            node.nextNode = b + (ii + 1) % nn;
            node.flags = Active;
        } else {
            node.prevNode = i > 0 ? b + ii - 1 : -1;
            node.nextNode = i + 1 < n ? b + ii + 1 : -1;
            node.flags = (i == 0 || i + 1 == n) ? (Active | Pinned) : Active;
        }
        nodes.push_back(node);
    }
    CURLWEAVE_DCHECK(validateLines(nodes));
}

void CurlweaveEngine::compactNodes() {
    const size_t n = nodes.size();
    // The renumbering table lives in the scratch and the survivors move down in place: near
    // the node limit this runs after every sub-step and must not allocate.
    std::vector<int32_t>& renumber = scratch_->renumber;
    fillFor(renumber, n, int32_t{-1});
    int32_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (isActive(nodes[i])) renumber[i] = m++;
    }
    if (static_cast<size_t>(m) == n) return;

    auto remap = [&](int32_t link) -> int32_t {
        // Active records link only to active ones: a link the table cuts to -1 here would be a
        // dangling one, cut without a word.
        CURLWEAVE_DCHECK(link == -1 || (link >= 0 && static_cast<size_t>(link) < n &&
                                        renumber[static_cast<size_t>(link)] >= 0));
        return (link >= 0 && static_cast<size_t>(link) < n) ? renumber[static_cast<size_t>(link)] : -1;
    };
    // New indices never exceed old ones, so a forward pass only overwrites records already
    // moved; links are remapped through the table, never through the array.
    for (size_t i = 0; i < n; ++i) {
        const int32_t target = renumber[i];
        if (target < 0) continue;
        NodeRecord node = nodes[i];
        node.prevNode = remap(node.prevNode);
        node.nextNode = remap(node.nextNode);
        nodes[static_cast<size_t>(target)] = node;
    }
    nodes.resize(static_cast<size_t>(m));
    CURLWEAVE_DCHECK(validateLines(nodes));
}

}  // namespace curlweave

namespace curlweave {

void CurlweaveEngine::restoreFromSnapshot(const CachedFrameSnapshot& snapshot, int width, int height) {
    nodes = snapshot.nodes;
    if (snapshot.trailWidth == width && snapshot.trailHeight == height && !snapshot.trail.empty()) {
        trailWidth = width;
        trailHeight = height;
        trail = snapshot.trail;
    }
    CURLWEAVE_DCHECK(validateLines(nodes));
}

void CurlweaveEngine::restoreFromSnapshot(CachedFrameSnapshot&& snapshot, int width, int height) {
    nodes.swap(snapshot.nodes);
    if (snapshot.trailWidth == width && snapshot.trailHeight == height && !snapshot.trail.empty()) {
        trailWidth = width;
        trailHeight = height;
        trail.swap(snapshot.trail);
    }
    CURLWEAVE_DCHECK(validateLines(nodes));
}

}  // namespace curlweave
