/*
 * Turns host integers and raw parameter values into the engine's record through small stateless
 * functions that replace zero divisors, short steps and NaN with usable values.
 * convertHostParameters drives them: it fills time and scale first, then lets the table rows write
 * their own fields, passing each the scale just computed.
 */
#include "host/param_conversion.h"

#include <cmath>
#include <limits>

#include "host/host_params.h"

namespace curlweave {

int frameIndexFromHostTime(int32_t currentTime, int32_t timeStep) {
    // A step of 0 or less counts as 1, so the division is never by zero. Time 7 at step 2 gives
    // frame 3; time -3 gives -1.
    const int32_t step = timeStep > 1 ? timeStep : 1;
    return static_cast<int>(currentTime / step);  // C++ integer division truncates toward zero
}

float timeSecondsFromHost(int32_t currentTime, uint32_t timeScale) {
    const uint32_t scale = timeScale != 0 ? timeScale : 24u;
    return static_cast<float>(currentTime) / static_cast<float>(scale);
}

float frameDurationFromHost(int32_t timeStep, uint32_t timeScale) {
    const int32_t step = timeStep > 1 ? timeStep : 1;
    const uint32_t scale = timeScale != 0 ? timeScale : 24u;
    return static_cast<float>(step) / static_cast<float>(scale);
}

float downsampleScaleFromRatio(int32_t num, uint32_t den) {
    if (den == 0) return 1.0f;
    const float ratio = static_cast<float>(num) / static_cast<float>(den);
    // A zero or negative num also ends here, at 0.1.
    if (ratio < 0.1f) return 0.1f;
    if (ratio > 1.0f) return 1.0f;
    return ratio;
}

float percentToFraction(float percent) { return percent / 100.0f; }

float colorByteToFloat(uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

float maxIgnoringNaN(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

float boundedNearLength(float rawPixels, float downsampleScale) {
    // Raw 2 at scale 0.5 becomes 1 and is raised to 1.5; a NaN raw gives 1.5 too.
    return maxIgnoringNaN(rawPixels * downsampleScale, 1.5f);
}

float boundedFarLength(float rawPixels, float downsampleScale, float finalNearl) {
    // Needs the near length after its own bounding: a near length of 3 keeps the far one at 6 or
    // more.
    return maxIgnoringNaN(rawPixels * downsampleScale, 2.0f * finalNearl);
}

float boundedLineWidth(float rawPixels, float downsampleScale) {
    return maxIgnoringNaN(rawPixels * downsampleScale, 0.5f);
}

int saturateToInt(double v, int fallback) {
    if (std::isnan(v)) return fallback;
    // Limits are tested before the cast, so infinities saturate as well.
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int expandBufferPixels(double rawPixels, float downsampleScale) {
    // The product is taken in float, then rounded: 2.5 at scale 1 gives 3, and -2.5 gives -3.
    const double scaled = static_cast<double>(static_cast<float>(rawPixels) * downsampleScale);
    return saturateToInt(std::round(scaled), 0);  // std::round: halves away from zero
}

EngineParams convertHostParameters(const HostFrameTiming& timing, const RawParameterValues& raw) {
    EngineParams p;
    p.frameIndex = frameIndexFromHostTime(timing.currentTime, timing.timeStep);
    p.timeSeconds = timeSecondsFromHost(timing.currentTime, timing.timeScale);
    p.frameDuration = frameDurationFromHost(timing.timeStep, timing.timeScale);
    p.downsampleScale = downsampleScaleFromRatio(timing.downsampleNum, timing.downsampleDen);
    // In index order: the far length is bounded by the near length converted before it.
    for (const HostParam& row : kHostParams) {
        // A row with no apply function leaves the record untouched.
        if (row.apply != nullptr) row.apply(p, raw, row, p.downsampleScale);
    }
    return p;
}

}  // namespace curlweave
