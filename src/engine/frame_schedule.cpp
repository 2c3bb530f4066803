#include "engine/frame_schedule.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace curlweave {
namespace {

// max that ignores a NaN operand (the other one wins), like the parameter record's bounds.
float maxIgnoringNaN(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

int saturateToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A float already rounded to a whole number, as a saturated long long (NaN gives 0).
long long wholeFloatToLongLong(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18f) return LLONG_MAX;
    if (v <= -9.2e18f) return LLONG_MIN;
    return static_cast<long long>(v);
}

}  // namespace

FrameStepBudget computeFrameStepBudget(const EngineParams& params) {
    FrameStepBudget budget;
    budget.spf = maxIgnoringNaN(params.stepsPerFrame, 0.0f);
    if (params.boilAmount > 0.0001f && params.boilSpeed > 0.0001f) {
        budget.eff = std::max(budget.spf, 2.0f);  // boil needs at least two sub-steps to show
    } else if (params.hasInterference) {
        budget.eff = std::max(budget.spf, 1.0f);
    } else {
        budget.eff = budget.spf;
    }
    budget.n = saturateToInt(wholeFloatToLongLong(std::ceil(budget.eff)));
    return budget;
}

int firstSubStepOfFrame(int baseSteps, long long frame, int n) {
    // Wide arithmetic: far frames times many sub-steps leave the int range long before the
    // product overflows 64 bits (|frame| and n are both within 32 bits).
    return saturateToInt(static_cast<long long>(baseSteps) + frame * static_cast<long long>(n));
}

EngineParams makeFrameParams(const EngineParams& params, int frame, const FrameStepBudget& budget) {
    EngineParams copy = params;
    copy.frameIndex = frame;
    if (frame != params.frameIndex) {
        // Frames simulated on the way to the requested one have no host time of their own.
        copy.timeSeconds = maxIgnoringNaN(params.frameDuration, 0.016666668f) * static_cast<float>(frame);
    }
    if (budget.n >= 1) {
        const float n = static_cast<float>(budget.n);
        copy.stepSize = params.stepSize * budget.eff / n;
        // The split rate follows the user's steps per frame, not the raised count.
        copy.splitRate = params.splitRate * budget.spf / n;
    }
    return copy;
}

int statelessStepCount(const EngineParams& params, const FrameStepBudget& budget) {
    const float share = budget.eff * static_cast<float>(std::max(params.frameIndex, 0));
    const long long count =
        static_cast<long long>(params.baseSteps) + saturateToInt(wholeFloatToLongLong(std::round(share)));
    return saturateToInt(std::max(count, 0ll));
}

}  // namespace curlweave
