#pragma once
// The complete description of one frame request, in engine units (render pixels, fractions,
// colours 0..1). A plain value type: the frame driver copies it and edits the copy per frame.

#include <cstdint>

namespace curlweave {

struct EngineParams {
    int frameIndex = 0;                    // host time / frame step
    float timeSeconds = 0.0f;              // request time, seconds
    float frameDuration = 1.0f / 24.0f;    // seconds per frame
    int layerWidth = 1920;                 // input layer width as the host reports it, pixels
    int layerHeight = 1080;
    int originOffsetX = 0;                 // input layer origin inside the output buffer, pixels
    int originOffsetY = 0;
    float downsampleScale = 1.0f;          // render resolution factor, 0.1..1 (already applied)
    bool hasCollider = false;

    int domainMode = 1;                    // 1 Inside, 2 Outside
    float alphaThreshold = 0.5f;           // fraction
    bool invertAlpha = false;
    bool allowInternalHoles = false;
    float wallMargin = 6.0f;               // render pixels
    float wallRepulsion = 1.0f;            // fraction
    float outerShellDistance = 0.0f;       // render pixels, 0 = none
    float outerShellSoftness = 0.3f;       // fraction
    bool confineToComp = true;
    int expandBuffer = 0;                  // render pixels per side in Outside mode

    int seedTopology = 1;                  // popup 1..4
    int growthMode = 1;                    // popup 1..3
    int baseSteps = 60;                    // pre-roll sub-steps
    float stepsPerFrame = 2.5f;
    float nearl = 4.0f;                    // link length, render pixels
    float farl = 22.0f;                    // repulsion length, render pixels
    float stepSize = 0.45f;                // render pixels per sub-step
    float splitRate = 0.04f;               // fraction
    float curvatureBias = 0.75f;           // fraction
    float lumaGrowthModulation = 0.0f;     // fraction -1..1
    int maxNodes = 25000;
    int randomSeed = 1337;

    int simulationMode = 1;                // 1 Advected Temporal, 2 Stateless
    float advectionStrength = 1.0f;        // fraction
    bool hasInterference = false;
    float interferenceStrength = 0.5f;     // fraction -2..2
    float boilAmount = 0.0f;               // fraction 0..2
    float boilSpeed = 0.5f;
    bool dynamicIslandSeeding = true;
    bool compressionCollapse = true;
    bool pinchSplitLoops = true;
    uint32_t resetCounter = 0;             // Reset Simulation presses; part of the hash

    int renderStyle = 1;                   // popup 1..4
    float lineWidth = 2.5f;                // render pixels
    float widthByCurvature = 0.25f;        // fraction -1..1
    float curveSmoothness = 0.75f;         // fraction
    int colorMode = 1;                     // popup 1..3
    float primaryColor[3] = {0.95f, 0.92f, 0.86f};
    float secondaryColor[3] = {0.18f, 0.58f, 0.72f};
    float birthColorPersistence = 0.85f;   // fraction
    float trailPersistence = 0.94f;        // fraction per frame
    float ridgeShading = 0.65f;            // fraction
    int compositeMode = 1;                 // popup 1..3
    float blendOpacity = 1.0f;             // fraction

    // 64-bit FNV-1a over the fields that change the course of the simulation; render-only
    // fields stay out so that changing them reuses cached states.
    uint64_t computeStructuralHash() const;
};

}  // namespace curlweave
