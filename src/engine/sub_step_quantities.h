#pragma once
// Values every phase of one sub-step derives from the parameters, computed once at its start,
// and the small lookups the phases share (field pixel, grid cell, band clamp). Internal to the
// simulation code.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/engine_params.h"
#include "base/node_record.h"

namespace curlweave {

struct SubStepQuantities {
    int width = 0;
    int height = 0;
    size_t nodeCount = 0;          // records at the start of the sub-step, active or not
    int stepIndex = 0;
    float nearEff = 1.5f;          // link length, at least 1.5 pixels
    float cellSize = 3.0f;         // grid cell and repulsion reach, at least 2 nearEff
    float stepEff = 0.02f;         // integration step, 0.02..2
    float resolution = 1.0f;       // render pixels per full-resolution pixel (the downsample scale)
    // The step as the repulsion's rate, which multiplies an offset that already scales with the
    // resolution: the full-resolution step, so that a preview repels as the full frame does.
    float repulsionRate = 0.02f;
    int gridCols = 1;
    int gridRows = 1;
    bool useAlphaDomain = false;   // the alpha domain confines the nodes
    bool hasField = false;         // sdfField covers the whole frame
    bool interferenceActive = false;
    float boilAmp = 0.0f;
    float boilPhase = 0.0f;
    float invScale = 0.125f;       // noise coordinates per pixel
    bool settling = false;         // old nodes slow down and stop growing
    float projectTarget = 1.0f;    // signed distance the projection aims for
};

// The boil's amplitude (0 when it is still, and then the request time is not read).
float boilAmplitude(const EngineParams& params);

// A field smaller than the frame counts as absent, so no lookup can leave the buffer.
SubStepQuantities deriveSubStepQuantities(const EngineParams& params, int width, int height, int stepIndex,
                                          size_t nodeCount, bool useAlphaDomain, size_t fieldFloats);

// NaN-safe bounds for values that come from parameters: NaN takes the lower bound.
inline float atLeast(float v, float lo) { return v > lo ? v : lo; }
inline float clampParam(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Clamp into the band [2, size − 3]; the lower bound wins for frames narrower than 5 pixels and
// for NaN.
inline float clampToBand(float v, int size) {
    const float hi = static_cast<float>(size - 3);
    if (!(v > 2.0f)) return 2.0f;
    return (v < hi) ? v : (hi > 2.0f ? hi : 2.0f);
}

// The pixel a coordinate falls in: trunc(v + 0.5) clamped to [0, size − 1] (size ≥ 1); NaN → 0.
inline int pixelCoord(float v, int size) {
    const float t = v + 0.5f;
    if (!(t >= 1.0f)) return 0;
    const float hi = static_cast<float>(size - 1);
    if (t >= hi) return size - 1;
    return static_cast<int>(t);
}

// Grid coordinate trunc(v / cellSize) clamped to [0, count − 1]; division, not a multiplied
// inverse, so that cell boundaries fall exactly where the law puts them.
inline int gridCoord(float v, float cellSize, int count) {
    const float t = v / cellSize;
    if (!(t >= 1.0f)) return 0;
    const float hi = static_cast<float>(count - 1);
    if (t >= hi) return count - 1;
    return static_cast<int>(t);
}

// Field channels at the pixel of (x, y); the caller has checked hasField.
inline const float* fieldAt(std::span<const float> field, int width, int height, float x, float y) {
    const size_t px = static_cast<size_t>(pixelCoord(x, width));
    const size_t py = static_cast<size_t>(pixelCoord(y, height));
    return field.data() + (py * static_cast<size_t>(width) + px) * 4;
}

// A link value that names a record of an array of n records.
inline bool validLink(int32_t link, size_t n) { return link >= 0 && static_cast<size_t>(link) < n; }

}  // namespace curlweave
