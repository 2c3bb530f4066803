#pragma once
// The effect's 53 host parameters as data, one row each in index order: what parameter set-up
// registers (kind, name, ranges, default), what pre-render reads every frame, and how each value
// turns into its EngineParams field, once it is brought within its registered range (sliders
// clamped, popups outside their items at the default item). A row's default is also the value
// pre-render falls back to when the host cannot deliver the parameter.

#include <array>
#include <cstdint>
#include <optional>

#include "base/engine_params.h"
#include "host/param_conversion.h"

namespace curlweave {

constexpr int kRegisteredParamCount = kParamCount - 1;  // 53; index 0 comes from the host

enum class ParamKind { GroupStart, GroupEnd, Layer, Popup, FloatSlider, IntSlider, Checkbox, Color, Button };

struct HostParam;
// Writes the parameter's converted value, or its converted default when the host could not
// deliver it, into the record. Fields read later (the far length) may depend on earlier ones.
using ParamApply = void (*)(EngineParams& params, const RawParameterValues& raw, const HostParam& row,
                            float downsampleScale);

struct SliderRange {
    double validMin = 0, validMax = 0;  // accepted when typed
    double sliderMin = 0, sliderMax = 0;
};

using RawColor = std::optional<std::array<uint8_t, 3>>;

struct HostParam {
    ParamIndex index = kParamInput;
    ParamKind kind = ParamKind::GroupStart;
    const char* name = "";
    double defaultValue = 0;           // slider value, popup item number or checkbox 0/1
    SliderRange range;                 // sliders
    int precision = 0;                 // float sliders: decimal places
    const char* items = "";            // popups: the items separated by '|'
    int choices = 0;                   // popups: the number of items
    std::array<uint8_t, 3> rgb{};      // colours: red, green, blue
    RawColor RawParameterValues::*rawColor = nullptr;  // colours: where pre-render stores the bytes
    bool ownLayerByDefault = false;    // layers: this layer, else none
    const char* label = "";            // buttons
    ParamApply apply = nullptr;        // set exactly for the parameters read every frame
    // The default converted is not the record's own default for the field (EngineParams
    // declares its defaults independently; pre-render always overwrites them).
    bool differsFromRecord = false;

    constexpr HostParam differingFromRecord() const {
        HostParam s = *this;
        s.differsFromRecord = true;
        return s;
    }
};

extern const std::array<HostParam, kRegisteredParamCount> kHostParams;

}  // namespace curlweave
