#pragma once
// Host-to-engine conversions of the pre-render step: host time and downsampling into frame
// numbers and scale, raw parameter values (percentages, pixels, bytes) into EngineParams units.
// Which rule each parameter follows, and its fallback, is its row in host_params.h.

#include <array>
#include <cstdint>
#include <optional>

#include "base/engine_params.h"

namespace curlweave {

// Time and resolution of one frame request as the host states them.
struct HostFrameTiming {
    int32_t currentTime = 0;   // host time units
    int32_t timeStep = 1;      // host time units per frame
    uint32_t timeScale = 24;   // host time units per second
    int32_t downsampleNum = 1; // horizontal downsample ratio num / den
    uint32_t downsampleDen = 1;
};

// Step s' = s when s > 1, else 1; t / s' truncating toward zero.
int frameIndexFromHostTime(int32_t currentTime, int32_t timeStep);
// t / c' with c' = c, or 24 when c is 0.
float timeSecondsFromHost(int32_t currentTime, uint32_t timeScale);
// s' / c'.
float frameDurationFromHost(int32_t timeStep, uint32_t timeScale);
// num / den in float, 1 when den is 0, clamped to [0.1, 1] (NaN-free by construction).
float downsampleScaleFromRatio(int32_t num, uint32_t den);

float percentToFraction(float percent);
float colorByteToFloat(uint8_t byte);
// max(a, b) where a NaN operand loses to the other one.
float maxIgnoringNaN(float a, float b);
float boundedNearLength(float rawPixels, float downsampleScale);
float boundedFarLength(float rawPixels, float downsampleScale, float finalNearl);
float boundedLineWidth(float rawPixels, float downsampleScale);
// raw × scale rounded to the nearest integer, halves away from zero, saturated to int.
int expandBufferPixels(double rawPixels, float downsampleScale);
// Saturating double → int; NaN gives the fallback. Casting an out-of-range double to int is
// undefined behaviour, so every host number goes through here.
int saturateToInt(double v, int fallback);

// Index of every parameter in the host's parameter list (0 is the input layer). The host stores
// values by index, so these never change.
enum ParamIndex : int {
    kParamInput = 0,            // the effect's own layer, supplied by the host
    kParamDomainGroup = 1,
    kParamColliderLayer = 2,
    kParamDomainMode = 3,
    kParamAlphaThreshold = 4,
    kParamInvertAlpha = 5,
    kParamAllowInternalHoles = 6,
    kParamWallMargin = 7,
    kParamWallRepulsion = 8,
    kParamOuterShellDistance = 9,
    kParamOuterShellSoftness = 10,
    kParamConfineToComp = 11,
    kParamExpandBuffer = 12,
    kParamDomainGroupEnd = 13,
    kParamSeedGroup = 14,
    kParamSeedTopology = 15,
    kParamGrowthMode = 16,
    kParamBaseSteps = 17,
    kParamStepsPerFrame = 18,
    kParamNearLength = 19,
    kParamFarLength = 20,
    kParamStepSize = 21,
    kParamSplitRate = 22,
    kParamCurvatureBias = 23,
    kParamLumaGrowthModulation = 24,
    kParamMaxNodes = 25,
    kParamRandomSeed = 26,
    kParamSeedGroupEnd = 27,
    kParamMotionGroup = 28,
    kParamSimulationMode = 29,
    kParamAdvectionStrength = 30,
    kParamInterferenceLayer = 31,
    kParamInterferenceStrength = 32,
    kParamBoilAmount = 33,
    kParamBoilSpeed = 34,
    kParamDynamicIslandSeeding = 35,
    kParamCompressionCollapse = 36,
    kParamPinchSplitLoops = 37,
    kParamResetSimulation = 38,  // the button
    kParamMotionGroupEnd = 39,
    kParamRenderGroup = 40,
    kParamRenderStyle = 41,
    kParamLineWidth = 42,
    kParamWidthByCurvature = 43,
    kParamCurveSmoothness = 44,
    kParamColorMode = 45,
    kParamPrimaryColor = 46,
    kParamSecondaryColor = 47,
    kParamBirthColorPersistence = 48,
    kParamTrailPersistence = 49,
    kParamRidgeShading = 50,
    kParamCompositeMode = 51,
    kParamBlendOpacity = 52,
    kParamRenderGroupEnd = 53,
    kParamCount = 54,  // input layer + 53 definitions
};

// Raw values as checked out from the host: a slider's value, a popup's item number, a
// checkbox's 0/1. An empty entry is a parameter the host could not deliver.
struct RawParameterValues {
    std::array<std::optional<double>, kParamCount> values{};
    std::optional<std::array<uint8_t, 3>> primaryColor;    // red, green, blue bytes
    std::optional<std::array<uint8_t, 3>> secondaryColor;

    void set(int index, double value) {
        if (index >= 0 && index < kParamCount) values[static_cast<size_t>(index)] = value;
    }
};

// Fills every time, scale and user-parameter field of a record, each parameter as its row of
// the parameter table converts it; the layer geometry, origin offsets, hasCollider,
// hasInterference and resetCounter are left to the caller, which knows the checkouts and the
// instance.
EngineParams convertHostParameters(const HostFrameTiming& timing, const RawParameterValues& raw);

}  // namespace curlweave
