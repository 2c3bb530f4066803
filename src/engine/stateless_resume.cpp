#include "engine/stateless_resume.h"

#include <cstring>

#include "engine/sub_step_quantities.h"

namespace curlweave {

StatelessInputs statelessInputsOf(const EngineParams& params, uint64_t layers, int width, int height,
                                  bool useAlphaDomain, bool gpuActive) {
    StatelessInputs in;
    in.params = params;
    EngineParams& p = in.params;
    const EngineParams cleared;
    // The frame number only sets how many sub-steps run; the request time only moves the boil,
    // which is still when its amplitude is 0.
    p.frameIndex = cleared.frameIndex;
    if (boilAmplitude(params) == 0.0f) p.timeSeconds = cleared.timeSeconds;
    // Read by the temporal mode, the host or the render and composite after the sub-steps only.
    p.frameDuration = cleared.frameDuration;
    p.hasCollider = cleared.hasCollider;
    p.outerShellSoftness = cleared.outerShellSoftness;
    p.expandBuffer = cleared.expandBuffer;
    p.advectionStrength = cleared.advectionStrength;
    p.trailPersistence = cleared.trailPersistence;
    p.widthByCurvature = cleared.widthByCurvature;
    p.curveSmoothness = cleared.curveSmoothness;
    p.ridgeShading = cleared.ridgeShading;
    p.compositeMode = cleared.compositeMode;
    p.blendOpacity = cleared.blendOpacity;
    in.layers = layers;
    in.width = width;
    in.height = height;
    in.useAlphaDomain = useAlphaDomain;
    in.gpuActive = gpuActive;
    return in;
}

bool operator==(const StatelessInputs& a, const StatelessInputs& b) {
    if (a.layers != b.layers || a.width != b.width || a.height != b.height || a.useAlphaDomain != b.useAlphaDomain ||
        a.gpuActive != b.gpuActive) {
        return false;
    }
    // Field by field and byte by byte: a NaN parameter equals itself, and padding is not compared.
#define CURLWEAVE_SAME_FIELD(type, name, hash, memo, ...) \
    if (std::memcmp(&a.params.name, &b.params.name, sizeof a.params.name) != 0) return false;
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_SAME_FIELD)
#undef CURLWEAVE_SAME_FIELD
    return true;
}

int StatelessResumePoint::resumeInto(std::vector<NodeRecord>& engineNodes, int& engineNextLoopId,
                                     std::vector<float>* engineTrail, EngineDiagnostics& diagnostics) {
    valid = false;
    engineNodes.swap(nodes);
    engineNextLoopId = nextLoopId;
    if (engineTrail != nullptr) engineTrail->swap(trail);
    diagnostics.splits += splits;
    diagnostics.collapses += collapses;
    diagnostics.pinches += pinches;
    return steps;
}

void StatelessResumePoint::keep(const StatelessInputs& frameInputs, int frameSteps,
                                const std::vector<NodeRecord>& engineNodes, int engineNextLoopId,
                                const std::vector<float>* engineTrail, const EngineDiagnostics& diagnostics) {
    inputs = frameInputs;
    steps = frameSteps;
    nodes = engineNodes;  // into the capacity already here
    nextLoopId = engineNextLoopId;
    if (engineTrail != nullptr) {
        trail = *engineTrail;
    } else {
        std::vector<float>().swap(trail);
    }
    splits = diagnostics.splits;
    collapses = diagnostics.collapses;
    pinches = diagnostics.pinches;
    valid = true;
}

void StatelessResumePoint::clear() {
    valid = false;
    steps = 0;
    std::vector<NodeRecord>().swap(nodes);
    std::vector<float>().swap(trail);
}

}  // namespace curlweave
