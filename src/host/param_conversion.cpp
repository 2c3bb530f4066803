#include "host/param_conversion.h"

#include <cmath>
#include <limits>

namespace curlweave {

int frameIndexFromHostTime(int32_t currentTime, int32_t timeStep) {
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
    return maxIgnoringNaN(rawPixels * downsampleScale, 1.5f);
}

float boundedFarLength(float rawPixels, float downsampleScale, float finalNearl) {
    return maxIgnoringNaN(rawPixels * downsampleScale, 2.0f * finalNearl);
}

float boundedLineWidth(float rawPixels, float downsampleScale) {
    return maxIgnoringNaN(rawPixels * downsampleScale, 0.5f);
}

namespace {

// Saturating double → int; NaN gives the fallback. Casting an out-of-range float to int is
// undefined behaviour, so every host number goes through here.
int saturateToInt(double v, int fallback) {
    if (std::isnan(v)) return fallback;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

int expandBufferPixels(double rawPixels, float downsampleScale) {
    const double scaled = static_cast<double>(static_cast<float>(rawPixels) * downsampleScale);
    return saturateToInt(std::round(scaled), 0);  // std::round: halves away from zero
}

namespace {

struct Reader {
    const RawParameterValues& raw;
    double value(int index, double fallback) const {
        const auto& v = raw.values[static_cast<size_t>(index)];
        return v ? *v : fallback;
    }
    float asFloat(int index, double fallback) const { return static_cast<float>(value(index, fallback)); }
    float percent(int index, double fallback) const { return percentToFraction(asFloat(index, fallback)); }
    int asInt(int index, int fallback) const { return saturateToInt(value(index, fallback), fallback); }
    bool checkbox(int index, bool fallback) const {
        const double v = value(index, fallback ? 1.0 : 0.0);
        return v != 0.0 && !std::isnan(v);
    }
};

void applyColor(const std::optional<std::array<uint8_t, 3>>& bytes, float (&out)[3]) {
    if (!bytes) return;  // the default colour remains
    for (int c = 0; c < 3; ++c) out[c] = colorByteToFloat((*bytes)[static_cast<size_t>(c)]);
}

}  // namespace

EngineParams convertHostParameters(const HostFrameTiming& timing, const RawParameterValues& raw) {
    EngineParams p;
    const Reader r{raw};

    p.frameIndex = frameIndexFromHostTime(timing.currentTime, timing.timeStep);
    p.timeSeconds = timeSecondsFromHost(timing.currentTime, timing.timeScale);
    p.frameDuration = frameDurationFromHost(timing.timeStep, timing.timeScale);
    p.downsampleScale = downsampleScaleFromRatio(timing.downsampleNum, timing.downsampleDen);
    const float ds = p.downsampleScale;

    p.domainMode = r.asInt(kParamDomainMode, 1);
    p.alphaThreshold = r.percent(kParamAlphaThreshold, 50.0);
    p.invertAlpha = r.checkbox(kParamInvertAlpha, false);
    p.allowInternalHoles = r.checkbox(kParamAllowInternalHoles, false);
    p.wallMargin = r.asFloat(kParamWallMargin, 6.0) * ds;
    p.wallRepulsion = r.percent(kParamWallRepulsion, 100.0);
    p.outerShellDistance = r.asFloat(kParamOuterShellDistance, 0.0) * ds;
    p.outerShellSoftness = r.percent(kParamOuterShellSoftness, 30.0);
    p.confineToComp = r.checkbox(kParamConfineToComp, true);
    p.expandBuffer = expandBufferPixels(r.value(kParamExpandBuffer, 64.0), ds);

    p.seedTopology = r.asInt(kParamSeedTopology, 1);
    p.growthMode = r.asInt(kParamGrowthMode, 1);
    p.baseSteps = r.asInt(kParamBaseSteps, 60);
    p.stepsPerFrame = r.asFloat(kParamStepsPerFrame, 2.5);
    p.nearl = boundedNearLength(r.asFloat(kParamNearLength, 4.0), ds);
    p.farl = boundedFarLength(r.asFloat(kParamFarLength, 22.0), ds, p.nearl);
    p.stepSize = r.asFloat(kParamStepSize, 0.35) * ds;
    p.splitRate = r.percent(kParamSplitRate, 3.0);
    p.curvatureBias = r.percent(kParamCurvatureBias, 75.0);
    p.lumaGrowthModulation = r.percent(kParamLumaGrowthModulation, 0.0);
    p.maxNodes = r.asInt(kParamMaxNodes, 25000);
    p.randomSeed = r.asInt(kParamRandomSeed, 1337);

    p.simulationMode = r.asInt(kParamSimulationMode, 1);
    p.advectionStrength = r.percent(kParamAdvectionStrength, 100.0);
    p.interferenceStrength = r.percent(kParamInterferenceStrength, 50.0);
    p.boilAmount = r.percent(kParamBoilAmount, 0.0);
    p.boilSpeed = r.asFloat(kParamBoilSpeed, 0.5);
    p.dynamicIslandSeeding = r.checkbox(kParamDynamicIslandSeeding, true);
    p.compressionCollapse = r.checkbox(kParamCompressionCollapse, true);
    p.pinchSplitLoops = r.checkbox(kParamPinchSplitLoops, true);

    p.renderStyle = r.asInt(kParamRenderStyle, 1);
    p.lineWidth = boundedLineWidth(r.asFloat(kParamLineWidth, 2.5), ds);
    p.widthByCurvature = r.percent(kParamWidthByCurvature, 25.0);
    p.curveSmoothness = r.percent(kParamCurveSmoothness, 75.0);
    p.colorMode = r.asInt(kParamColorMode, 1);
    applyColor(raw.primaryColor, p.primaryColor);
    applyColor(raw.secondaryColor, p.secondaryColor);
    p.birthColorPersistence = r.percent(kParamBirthColorPersistence, 85.0);
    p.trailPersistence = r.percent(kParamTrailPersistence, 94.0);
    p.ridgeShading = r.percent(kParamRidgeShading, 65.0);
    p.compositeMode = r.asInt(kParamCompositeMode, 1);
    p.blendOpacity = r.percent(kParamBlendOpacity, 100.0);
    return p;
}

}  // namespace curlweave
