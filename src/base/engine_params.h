#pragma once
// The complete description of one frame request, in engine units (render pixels, fractions,
// colours 0..1). A plain value type: the frame driver copies it and edits the copy per frame.

#include <cstdint>

#include "base/popup_values.h"

namespace curlweave {

using RgbFloats = float[3];  // red, green, blue, 0..1

// Every field of EngineParams in declaration order. Besides type, name and default a row says
// what the field feeds beyond the frame itself, so that a new field gets both decided:
//   hash  how the structural hash mixes it, in this order: `no`; `exact` (int, bool, uint);
//         `scaled(s)` or `scaled(s, o)` for a float: (value + o) × s in single precision,
//         truncated to an integer, 0 when not positive
//   memo  what the collider field memo keys on it: `no`; `field` (the distance field and the
//         islands are rebuilt when it changes); `fieldAndDomain` (the domain decision too)
// Popup fields hold the item numbers named in popup_values.h. The defaults are those of a
// record built by hand; pre-render overwrites every user field, and where the host's default or
// fallback is another value the row says so.
#define CURLWEAVE_ENGINE_PARAMS(X)                                                                              \
    /* type      name                   hash              memo            default */                            \
    X(int,       frameIndex,            no,               no,             0)             /* time / frame step */ \
    X(float,     timeSeconds,           no,               no,             0.0f)          /* request time, s */  \
    X(float,     frameDuration,         no,               no,             1.0f / 24.0f)  /* s per frame */      \
    X(int,       layerWidth,            no,               field,          1920)          /* input layer, px */  \
    X(int,       layerHeight,           no,               field,          1080)                                 \
    X(int,       originOffsetX,         no,               field,          0)   /* input origin in output, px */ \
    X(int,       originOffsetY,         no,               field,          0)                                    \
    X(float,     downsampleScale,       no,               no,             1.0f)  /* 0.1..1, already applied */  \
    X(bool,      hasCollider,           no,               no,             false)                                \
                                                                                                                \
    X(int,       domainMode,            exact,            fieldAndDomain, DomainMode::Inside)                   \
    X(float,     alphaThreshold,        scaled(1000),     fieldAndDomain, 0.5f)  /* fraction */                 \
    X(bool,      invertAlpha,           exact,            fieldAndDomain, false)                                \
    X(bool,      allowInternalHoles,    exact,            field,          false)                                \
    X(float,     wallMargin,            scaled(100),      field,          6.0f)  /* render pixels */            \
    X(float,     wallRepulsion,         no,               no,             1.0f)  /* fraction */                 \
    X(float,     outerShellDistance,    scaled(10),       field,          0.0f)  /* render pixels, 0 = none */  \
    X(float,     outerShellSoftness,    no,               no,             0.3f)  /* fraction */                 \
    X(bool,      confineToComp,         exact,            field,          true)                                 \
    X(int,       expandBuffer,          no,               no,             0)     /* px per side when Outside;   \
                                                                                    host default 64 */          \
                                                                                                                \
    X(int,       seedTopology,          exact,            no,             SeedTopology::AlphaContour)           \
    X(int,       growthMode,            exact,            no,             GrowthMode::CurvatureWeighted)        \
    X(int,       baseSteps,             exact,            no,             60)    /* pre-roll sub-steps */       \
    X(float,     stepsPerFrame,         scaled(1000),     no,             2.5f)                                 \
    X(float,     nearl,                 scaled(100),      field,          4.0f)  /* link length, render px */   \
    X(float,     farl,                  scaled(100),      no,             22.0f) /* repulsion length, px */     \
    X(float,     stepSize,              scaled(1000),     no,             0.45f) /* px per sub-step;            \
                                                                                    host default 0.35 */        \
    X(float,     splitRate,             scaled(10000),    no,             0.04f) /* fraction;                   \
                                                                                    host default 3 % */         \
    X(float,     curvatureBias,         scaled(1000),     no,             0.75f) /* fraction */                 \
    X(float,     lumaGrowthModulation,  scaled(1000),     no,             0.0f)  /* fraction -1..1 */           \
    X(int,       maxNodes,              exact,            no,             25000)                                \
    X(int,       randomSeed,            exact,            no,             1337)                                 \
                                                                                                                \
    X(int,       simulationMode,        exact,            no,             SimulationMode::Advected)             \
    X(float,     advectionStrength,     scaled(1000),     no,             1.0f)  /* fraction */                 \
    X(bool,      hasInterference,       exact,            no,             false)                                \
    X(float,     interferenceStrength,  scaled(1000, 10), no,             0.5f)  /* fraction -2..2 */           \
    X(float,     boilAmount,            scaled(1000),     no,             0.0f)  /* fraction 0..2 */            \
    X(float,     boilSpeed,             scaled(1000),     no,             0.5f)                                 \
    X(bool,      dynamicIslandSeeding,  exact,            no,             true)                                 \
    X(bool,      compressionCollapse,   exact,            no,             true)                                 \
    X(bool,      pinchSplitLoops,       exact,            no,             true)                                 \
    X(uint32_t,  resetCounter,          exact,            no,             0)     /* Reset presses */            \
                                                                                                                \
    X(int,       renderStyle,           no,               no,             RenderStyle::Stroke)                  \
    X(float,     lineWidth,             no,               no,             2.5f)  /* render pixels */            \
    X(float,     widthByCurvature,      no,               no,             0.25f) /* fraction -1..1 */           \
    X(float,     curveSmoothness,       no,               no,             0.75f) /* fraction */                 \
    X(int,       colorMode,             no,               no,             ColorMode::TwoTone)                   \
    X(RgbFloats, primaryColor,          no,               no,             {0.95f, 0.92f, 0.86f})  /* host       \
                                                                     default: bytes 242, 235, 220 / 255 */      \
    X(RgbFloats, secondaryColor,        no,               no,             {0.18f, 0.58f, 0.72f})  /* host       \
                                                                     default: bytes 46, 148, 184 / 255 */       \
    X(float,     birthColorPersistence, no,               no,             0.85f) /* fraction */                 \
    X(float,     trailPersistence,      no,               no,             0.94f) /* fraction per frame */       \
    X(float,     ridgeShading,          no,               no,             0.65f) /* fraction */                 \
    X(int,       compositeMode,         no,               no,             CompositeMode::Over)                  \
    X(float,     blendOpacity,          no,               no,             1.0f)  /* fraction */

struct EngineParams {
#define CURLWEAVE_DECLARE_FIELD(type, name, hash, memo, ...) type name = __VA_ARGS__;
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_DECLARE_FIELD)
#undef CURLWEAVE_DECLARE_FIELD

    // 64-bit FNV-1a over the fields that change the course of the simulation; render-only
    // fields stay out so that changing them reuses cached states.
    uint64_t computeStructuralHash() const;
};

}  // namespace curlweave
