#pragma once
// The plug-in's parameters as its own params set-up registers them (read back from the host's
// parameter store, never from a copy of the table): what the renderer needs to resolve names,
// check values and list them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace curlweave::runner {

enum class ParamKind { Layer, Popup, FloatSlider, IntSlider, Checkbox, Color, Button, GroupStart, GroupEnd, Other };

struct ParamInfo {
    int index = 0;                 // position in the host's parameter list (0: the input layer)
    ParamKind kind = ParamKind::Other;
    std::string name;              // display name, exactly as registered
    double validMin = 0.0;         // sliders: the range a typed value may take
    double validMax = 0.0;
    double sliderMin = 0.0;        // sliders: the range the slider offers
    double sliderMax = 0.0;
    double defaultValue = 0.0;     // sliders, popups (1-based item), checkboxes (0/1)
    int precision = 0;             // float sliders: decimal places shown
    std::vector<std::string> popupItems;      // popups, numbered from 1
    std::array<uint8_t, 4> defaultColor{};    // colours: red, green, blue, alpha
};

using ParamTable = std::vector<ParamInfo>;

// Kinds a user can set by value; layers, the button and groups are set by other means.
inline bool isSettable(ParamKind kind) {
    return kind == ParamKind::Popup || kind == ParamKind::FloatSlider || kind == ParamKind::IntSlider ||
           kind == ParamKind::Checkbox || kind == ParamKind::Color;
}

// Popups and checkboxes have no values between their steps: their keys always hold.
inline bool isDiscrete(ParamKind kind) { return kind == ParamKind::Popup || kind == ParamKind::Checkbox; }

const char* kindName(ParamKind kind);  // "popup", "float slider", ...

}  // namespace curlweave::runner
