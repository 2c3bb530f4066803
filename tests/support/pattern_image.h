#pragma once
// Pictures of node arrays for looking at grown patterns: the links drawn with the engine's own
// segment rasteriser over the domain (outside shaded grey), one colour per line.

#include <string>
#include <vector>

#include "base/node_record.h"

namespace curlweave::test {

// The part of the frame a picture shows: frame point (x0, y0) at the picture's top left, each
// frame pixel drawn scale picture pixels wide.
struct PatternView {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float scale = 1.0f;
    int width = 0;   // picture size
    int height = 0;
};

// A float RGBA image (opaque) of the active links; sdfField (frame-sized, may be empty: no
// shading) is read at frameWidth × frameHeight.
std::vector<float> drawPattern(const std::vector<NodeRecord>& nodes, int frameWidth, int frameHeight,
                               const std::vector<float>& sdfField, const PatternView& view);

// The whole frame at scale 1, written as <test output dir>/<name>.png; false when writing failed.
bool writePatternPng(const std::string& name, const std::vector<NodeRecord>& nodes, int width, int height,
                     const std::vector<float>& sdfField);
// A magnified part of the frame.
bool writePatternPng(const std::string& name, const std::vector<NodeRecord>& nodes, int width, int height,
                     const std::vector<float>& sdfField, const PatternView& view);

}  // namespace curlweave::test
