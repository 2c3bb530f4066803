#include "base/engine_params.h"

#include <cmath>

namespace curlweave {
namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Fnv1a {
    uint64_t h = kFnvOffsetBasis;
    void mix(uint64_t v) { h = (h ^ v) * kFnvPrime; }
    void mixInt(int v) { mix(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void mixBool(bool v) { mix(v ? 1u : 0u); }
    // The product is taken in single precision on purpose: a double product truncates to other
    // integers for some defaults (0.45f * 1000 is 450 in float, 449 in double).
    void mixScaled(float f, float scale) {
        const float product = f * scale;
        if (!(product > 0.0f)) {  // negative, zero and NaN all give 0
            mix(0);
            return;
        }
        if (product >= 18446744073709551616.0f) {  // saturate instead of undefined behaviour
            mix(UINT64_MAX);
            return;
        }
        mix(static_cast<uint64_t>(product));
    }
};

}  // namespace

uint64_t EngineParams::computeStructuralHash() const {
    Fnv1a f;
    f.mixInt(domainMode);
    f.mixScaled(alphaThreshold, 1000.0f);
    f.mixBool(invertAlpha);
    f.mixBool(allowInternalHoles);
    f.mixScaled(wallMargin, 100.0f);
    f.mixScaled(outerShellDistance, 10.0f);
    f.mixBool(confineToComp);
    f.mixInt(seedTopology);
    f.mixInt(growthMode);
    f.mixInt(baseSteps);
    f.mixScaled(stepsPerFrame, 1000.0f);
    f.mixScaled(nearl, 100.0f);
    f.mixScaled(farl, 100.0f);
    f.mixScaled(stepSize, 1000.0f);
    f.mixScaled(splitRate, 10000.0f);
    f.mixScaled(curvatureBias, 1000.0f);
    f.mixScaled(lumaGrowthModulation, 1000.0f);
    f.mixInt(maxNodes);
    f.mixInt(randomSeed);
    f.mixInt(simulationMode);
    f.mixScaled(advectionStrength, 1000.0f);
    f.mixBool(hasInterference);
    f.mixScaled(interferenceStrength + 10.0f, 1000.0f);
    f.mixScaled(boilAmount, 1000.0f);
    f.mixScaled(boilSpeed, 1000.0f);
    f.mixBool(dynamicIslandSeeding);
    f.mixBool(compressionCollapse);
    f.mixBool(pinchSplitLoops);
    f.mix(static_cast<uint64_t>(resetCounter));
    return f.h;
}

}  // namespace curlweave
