/*
 * Turns raw parameters, frame size and step index into the bounded values a sub-step's phases
 * read. Order matters: link length sets cell size, which sets grid counts and noise scale, while
 * field presence decides interference, which with the boil amplitude decides settling. The
 * amplitude stands alone so that statelessInputsOf applies the same formula.
 */
#include "engine/sub_step_quantities.h"

#include <algorithm>
#include <cmath>

namespace curlweave {

namespace {

// max(⌈extent / cellSize⌉, 1), bounded so that a degenerate frame or cell cannot overflow.
int gridCount(int extent, float cellSize) {
    const float cells = std::ceil(static_cast<float>(extent) / cellSize);
    // Negated so that NaN also gives 1; the cap below precedes the cast, which is undefined for
    // floats beyond int.
    if (!(cells >= 1.0f)) return 1;
    if (cells >= 65536.0f) return 65536;
    return static_cast<int>(cells);
}

}  // namespace

float boilAmplitude(const EngineParams& params) {
    // Speed 5 gives 3.25, cut to 3, so higher speeds add no amplitude.
    return atLeast(params.boilAmount, 0.0f) * std::min(0.65f * atLeast(params.boilSpeed, 0.0f), 3.0f);
}

SubStepQuantities deriveSubStepQuantities(const EngineParams& params, int width, int height, int stepIndex,
                                          size_t nodeCount, bool useAlphaDomain, size_t fieldFloats) {
    SubStepQuantities q;
    q.width = width;
    q.height = height;
    q.nodeCount = nodeCount;
    q.stepIndex = stepIndex;
    q.nearEff = atLeast(params.nearl, 1.5f);
    q.cellSize = atLeast(params.farl, 2.0f * q.nearEff);
    q.stepEff = clampParam(params.stepSize, 0.02f, 2.0f);
    q.resolution = clampParam(params.downsampleScale, 0.1f, 1.0f);
    q.repulsionRate = clampParam(params.stepSize / q.resolution, 0.02f, 2.0f);
    q.gridCols = gridCount(width, q.cellSize);
    q.gridRows = gridCount(height, q.cellSize);
    q.useAlphaDomain = useAlphaDomain;
    // The size tests come first, so no negative size reaches the size_t casts.
    q.hasField = width >= 1 && height >= 1 &&
                 fieldFloats >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    q.interferenceActive = params.hasInterference && std::fabs(params.interferenceStrength) > 0.0001f && q.hasField;

    const float boilSpeed = atLeast(params.boilSpeed, 0.0f);
    q.boilAmp = boilAmplitude(params);
    const int64_t base = std::max(params.baseSteps, 0);
    const int64_t step = stepIndex;
    const int64_t preRoll = std::min(base, step);
    // With 10 base steps, step 13 gives preRoll 10 and wobble 3; step 14 returns wobble to 0.
    const int64_t wobble = std::max<int64_t>(step - base, 0) % 4;
    q.boilPhase = 0.45f * boilSpeed * params.timeSeconds + 0.08f * static_cast<float>(preRoll) +
                  0.008f * boilSpeed * static_cast<float>(wobble);
    q.invScale = 1.0f / std::max(2.2f * q.cellSize, 8.0f);
    q.settling = params.simulationMode == SimulationMode::Advected && step >= base && q.boilAmp <= 0.0001f && !q.interferenceActive;
    q.projectTarget = atLeast(0.5f * params.wallMargin, 1.0f);
    return q;
}

}  // namespace curlweave
