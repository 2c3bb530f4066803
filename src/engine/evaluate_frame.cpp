// The frame driver: one host frame in, one output image out, under the engine mutex.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "engine/alpha_domain.h"
#include "engine/centroid_flow_blend.h"
#include "engine/curlweave_engine.h"
#include "engine/layer_fingerprint.h"
#include "engine/pixel_grid.h"
#include "fields/collider_sdf.h"
#include "fields/interference_field.h"
#include "fields/layer_unpack.h"
#include "log/curlweave_logger.h"
#include "render/composite.h"
#include "render/effect_render.h"

namespace curlweave {
namespace {

constexpr size_t kCopyFloatsPerJob = size_t{256} * 1024;  // 1 MB, some 40 µs

// target = source, in pieces on the runner's threads.
void copyImage(const std::vector<float>& source, std::vector<float>& target, ParallelRunner& parallel) {
    target.resize(source.size());
    parallel.forEach(jobCountFor(source.size(), kCopyFloatsPerJob), [&](int job, int) {
        const JobRange range = jobRange(source.size(), kCopyFloatsPerJob, job);
        std::copy(source.begin() + static_cast<std::ptrdiff_t>(range.begin),
                  source.begin() + static_cast<std::ptrdiff_t>(range.end),
                  target.begin() + static_cast<std::ptrdiff_t>(range.begin));
    });
}

}  // namespace

bool CurlweaveEngine::evaluateFrame(const EngineParams& params, const LayerBufferView& source,
                                    const LayerBufferView* prevCollider, const LayerBufferView* collider,
                                    OutputBufferView& output, EngineDiagnostics* diagnostics,
                                    const LayerBufferView* interference) {
    return evaluateFrame(params, source, prevCollider, collider, output, diagnostics, interference, HostThreads{});
}

bool CurlweaveEngine::evaluateFrame(const EngineParams& params, const LayerBufferView& source,
                                    const LayerBufferView* prevCollider, const LayerBufferView* collider,
                                    OutputBufferView& output, EngineDiagnostics* diagnostics,
                                    const LayerBufferView* interference, const HostThreads& threads) {
    std::lock_guard<std::mutex> lock(mutex);
    // The threads belong to this call: given back on every way out, exceptions included, so
    // no later call (resetSimulation's, a frame without threads) reaches a finished host call.
    struct Lent {
        ParallelRunner& runner;
        ~Lent() { runner.reclaim(); }
    } lent{parallel_};
    parallel_.lend(threads);
    return evaluateLockedFrame(params, source, prevCollider, collider, output, diagnostics, interference);
}

bool CurlweaveEngine::evaluateLockedFrame(const EngineParams& params, const LayerBufferView& source,
                                          const LayerBufferView* prevCollider, const LayerBufferView* collider,
                                          OutputBufferView& output, EngineDiagnostics* diagnostics,
                                          const LayerBufferView* interference) {
    const auto start = std::chrono::steady_clock::now();
    EngineDiagnostics diag;
    diag.gpuActive = metal != nullptr && metal->isValid();

    if (output.width < 1 || output.height < 1 || output.data == nullptr) {
        CURLWEAVE_LOG(ERROR, "evaluateFrame: invalid output dimensions (%dx%d) or null data", output.width,
                      output.height);
        return false;
    }
    const int W = output.width;
    const int H = output.height;

    unpackLayerToRGBA(source, W, H, sourceRGBA, parallel_);
    // An absent collider is replaced by the source layer.
    const LayerBufferView& colliderInput = isViewPresent(collider) ? *collider : source;
    const bool colliderKept = prepareColliderImage(colliderInput, &colliderInput == &source, W, H);
    // The previous frame's collider only feeds the flow of the requested frame; it is unpacked
    // when that flow is computed, so exact hits and stateless frames skip it.
    prevColliderRGBA.clear();
    const LayerBufferView* prevColliderView = isViewPresent(prevCollider) ? prevCollider : nullptr;

    // A collider that is opaque (or clear) everywhere is scanned in full; an unchanged one
    // keeps its decision.
    ColliderFieldMemo& memo = driverScratch_.fields;
    const bool domainKept = colliderKept && memo.domainMatches(params);
    const bool useAlphaDomain = domainKept ? memo.rememberedDomain() : decideAlphaDomain(params, colliderRGBA, W, H);
    if (!domainKept) {
        memo.rememberDomain(params, useAlphaDomain);
        driverScratch_.colliderOpaque = colliderLayerIsOpaque(params, colliderRGBA, W, H, colliderInput);
    }
    diag.colliderOpaque = driverScratch_.colliderOpaque;
    buildFields(params, colliderKept, isViewPresent(interference) ? interference : nullptr, W, H, useAlphaDomain);
    diag.islands = static_cast<int32_t>(islands.size());
    // The field stays as built until the frame ends, so the GPU may keep its copy of it; the
    // promise ends with the frame (also when an exception ends it).
    struct FieldGenerationScope {
        CurlweaveMetal* metal;
        ~FieldGenerationScope() {
            if (metal != nullptr) metal->setFieldGeneration(0);
        }
    } fieldScope{metal.get()};
    if (metal) metal->setFieldGeneration(fieldGeneration_);

    // The images and fields stay as they are for the rest of the frame.
    const FrameContext frame = frameContext(W, H, useAlphaDomain, diag, fieldGeneration_);
    const uint64_t hash = params.computeStructuralHash();
    const FrameStepBudget budget = computeFrameStepBudget(params);
    if (params.simulationMode == SimulationMode::Stateless) {
        runStatelessPath(frame, params, budget,
                         statelessLayers(params, source, colliderInput, isViewPresent(interference) ? interference : nullptr,
                                         W, H));
    } else {
        const SimulatedLayers layers =
            simulatedLayers(params, colliderInput, isViewPresent(interference) ? interference : nullptr, W, H);
        runTemporalPath(frame, params, prevColliderView, hash, budget, layers);
        lastEvaluatedFrame = params.frameIndex;
        lastStructuralHash = hash;
    }

    renderEffectBuffer(params, nodes, sourceRGBA, W, H, trailWidth, trailHeight, trail, effectRGBA,
                       frame.scratch.render, frame.parallel);
    compositeAndPackOutput(params, sourceRGBA, effectRGBA, W, H, output, frame.scratch.render, frame.parallel);

    countNodes(frame);
    if (params.simulationMode != SimulationMode::Stateless) diag.settled = frameSettled(frame, params, budget);
    diag.elapsedMs =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
        1000000.0;
    CURLWEAVE_LOG(INFO,
                  "Frame %d evaluated in %.2f ms | mode=%s dom=%s style=%d | activeNodes=%d loops=%d islands=%d "
                  "splits=%d collapses=%d pinches=%d cacheHit=%d",
                  params.frameIndex, diag.elapsedMs, params.simulationMode == SimulationMode::Advected ? "Advected" : "Stateless",
                  params.domainMode == DomainMode::Inside ? "Inside" : "Outside", params.renderStyle, diag.activeNodes, diag.loops,
                  diag.islands, diag.splits, diag.collapses, diag.pinches, diag.cacheHit ? 1 : 0);
    if (diagnostics != nullptr) *diagnostics = diag;
    return true;
}

bool CurlweaveEngine::prepareColliderImage(const LayerBufferView& view, bool isSource, int width, int height) {
    ColliderFieldMemo& memo = driverScratch_.fields;
    // The same bytes unpack to the same image, which colliderRGBA still holds.
    if (memo.colliderMatches(view, width, height)) return true;
    memo.invalidate();
    driverScratch_.colliderKnown = false;
    if (isSource) {
        copyImage(sourceRGBA, colliderRGBA, parallel_);  // the pixels an unpack of the source gives
    } else {
        unpackLayerToRGBA(view, width, height, colliderRGBA, parallel_);
    }
    memo.rememberCollider(view, width, height);
    return false;
}

SimulatedLayers CurlweaveEngine::simulatedLayers(const EngineParams& params, const LayerBufferView& collider,
                                                 const LayerBufferView* interference, int width, int height) {
    FrameDriverScratch& scratch = driverScratch_;
    if (!scratch.colliderKnown) {
        scratch.collider.fingerprint = layerFingerprint(collider, width, height);
        scratch.collider.colliderMass = alphaMassOf(colliderRGBA, width, height);
        scratch.colliderKnown = true;
    }
    SimulatedLayers layers = scratch.collider;
    const float strength = params.hasInterference ? params.interferenceStrength : 0.0f;
    if (interference != nullptr && strength != 0.0f) {
        layers.fingerprint = combineFingerprints(layers.fingerprint, layerFingerprint(*interference, width, height));
    }
    return layers;
}

uint64_t CurlweaveEngine::statelessLayers(const EngineParams& params, const LayerBufferView& source,
                                          const LayerBufferView& collider, const LayerBufferView* interference,
                                          int width, int height) const {
    // The source's colours feed the nodes; the collider (the source itself when absent) shapes
    // the field; the interference layer counts where it pushes, as for the temporal states.
    uint64_t layers = layerFingerprint(source, width, height);
    if (&collider != &source) layers = combineFingerprints(layers, layerFingerprint(collider, width, height));
    const float strength = params.hasInterference ? params.interferenceStrength : 0.0f;
    if (interference != nullptr && strength != 0.0f) {
        layers = combineFingerprints(layers, layerFingerprint(*interference, width, height));
    }
    return layers;
}

void CurlweaveEngine::buildFields(const EngineParams& params, bool colliderKept, const LayerBufferView* interference,
                                  int width, int height, bool useAlphaDomain) {
    ColliderFieldMemo& memo = driverScratch_.fields;
    // An unchanged collider under unchanged field parameters keeps its field and islands.
    if (!colliderKept || !memo.fieldsMatch(params, width, height, useAlphaDomain)) {
        memo.invalidateFields();
        computeColliderSDFAndIslands(params, colliderRGBA, width, height, useAlphaDomain, sdfField, islands,
                                     driverScratch_.colliderField, parallel_);
        memo.rememberFields(params, width, height, useAlphaDomain);
        ++fieldGeneration_;
    }
    const float strength = params.hasInterference ? params.interferenceStrength : 0.0f;
    const bool potentialWanted = interference != nullptr && strength != 0.0f;
    // Without a layer the potential is all zero, which the field already holds when nothing
    // has written it since it was built or last cleared.
    if (potentialWanted || !memo.potentialIsZero()) {
        memo.setPotentialZero(false);
        packInterferenceFieldIntoSDF(interference, strength, width, height, sdfField, driverScratch_.interference,
                                     parallel_);
        memo.setPotentialZero(!potentialWanted);
        ++fieldGeneration_;
    }
}

void CurlweaveEngine::countNodes(const FrameContext& frame) {
    const int width = frame.width;
    const int height = frame.height;
    EngineDiagnostics& diag = frame.diagnostics;
    const std::span<const float> field = frame.field;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const bool checkOutside = frame.useAlphaDomain && !field.empty() && field.size() >= pixels * 4;
    std::vector<int32_t>& ids = frame.scratch.loopIds;
    ids.clear();
    for (const NodeRecord& node : nodes) {
        if (!isActive(node)) continue;
        diag.activeNodes += 1;
        // Lines are mostly contiguous in the array, so runs collapse here and the sort is short.
        if (ids.empty() || ids.back() != node.loopID) ids.push_back(node.loopID);
        if (checkOutside) {
            const size_t px = static_cast<size_t>(nodePixelCoord(node.x, width));
            const size_t py = static_cast<size_t>(nodePixelCoord(node.y, height));
            if (field[(py * static_cast<size_t>(width) + px) * 4] < -1.5f) diag.outsideNodes += 1;
        }
    }
    std::sort(ids.begin(), ids.end());
    diag.loops = static_cast<int32_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

}  // namespace curlweave
