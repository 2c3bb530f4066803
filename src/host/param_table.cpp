/*
 * Builds the host's parameter definitions from the rows of kHostParams and registers them.
 * definitionOf picks a builder by the row's kind, and each builder starts from a zeroed definition
 * and fills only the union member its type uses. buildParameterTable adds the identifiers, and
 * ParamsSetup hands the definitions over in table order, then reports the total count. Reordering
 * rows would therefore change the index the host gives each parameter.
 */
#include "host/param_table.h"

#include <cstring>

#include "host/effect_handlers.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

// Zeroing the whole definition first means that a field no builder sets reaches the host as 0 or
// null rather than as stack garbage.
PF_ParamDef cleared(PF_ParamType type, const char* name) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = type;
    // Copies at most one byte less than the array holds; the last byte stays 0 from the memset, so
    // a name that is too long is cut but still terminated.
    std::strncpy(def.name, name, sizeof def.name - 1);
    return def;
}

PF_ParamDef layer(const char* name, int32_t defaultLayer) {
    PF_ParamDef def = cleared(PF_Param_LAYER, name);
    def.u.ld.default_layer = defaultLayer;
    return def;
}

PF_ParamDef groupStart(const char* name) { return cleared(PF_Param_GROUP_START, name); }
PF_ParamDef groupEnd() { return cleared(PF_Param_GROUP_END, ""); }

// The definition keeps the items pointer, not a copy, so the string must outlive every use of the
// table. The name, by contrast, is copied in.
PF_ParamDef popup(const char* name, int32_t numChoices, const char* items, int32_t defaultItem) {
    PF_ParamDef def = cleared(PF_Param_POPUP, name);
    // Current and default value are set alike, so a newly applied effect starts at its default.
    def.u.pd.value = defaultItem;
    def.u.pd.default_value = defaultItem;
    def.u.pd.num_choices = numChoices;
    def.u.pd.names = items;
    return def;
}

// Ranges: valid (accepted when typed), then slider; precision in decimal places.
PF_ParamDef floatSlider(const char* name, double validMin, double validMax, double sliderMin, double sliderMax,
                        int32_t precision, double defaultValue) {
    PF_ParamDef def = cleared(PF_Param_FLOAT_SLIDER, name);
    def.u.fs_d.value = defaultValue;
    def.u.fs_d.default_value = defaultValue;
    def.u.fs_d.valid_min = validMin;
    def.u.fs_d.valid_max = validMax;
    def.u.fs_d.slider_min = sliderMin;
    def.u.fs_d.slider_max = sliderMax;
    def.u.fs_d.precision = precision;
    def.u.fs_d.display_flags = 0;  // plain number: the % in a name is only text
    return def;
}

PF_ParamDef intSlider(const char* name, int32_t validMin, int32_t validMax, int32_t sliderMin, int32_t sliderMax,
                      int32_t defaultValue) {
    PF_ParamDef def = cleared(PF_Param_SLIDER, name);
    def.u.sd.value = defaultValue;
    def.u.sd.default_value = defaultValue;
    def.u.sd.valid_min = validMin;
    def.u.sd.valid_max = validMax;
    def.u.sd.slider_min = sliderMin;
    def.u.sd.slider_max = sliderMax;
    return def;
}

PF_ParamDef checkbox(const char* name, bool on) {
    PF_ParamDef def = cleared(PF_Param_CHECKBOX, name);
    def.u.bd.value = on ? 1 : 0;
    def.u.bd.default_value = on ? 1 : 0;
    def.u.bd.label = "";
    return def;
}

PF_ParamDef color(const char* name, uint8_t red, uint8_t green, uint8_t blue) {
    PF_ParamDef def = cleared(PF_Param_COLOR, name);
    // Alpha comes first in the pixel and is fixed at 255, so a row supplies just red, green and
    // blue.
    const PF_Pixel pixel{255, red, green, blue};
    def.u.cd.value = pixel;
    def.u.cd.default_value = pixel;
    return def;
}

PF_ParamDef button(const char* name, const char* label) {
    PF_ParamDef def = cleared(PF_Param_BUTTON, name);
    // Held by pointer like a popup's items, so the label must stay alive too.
    def.u.button_d.label = label;
    def.flags = PF_ParamFlag_SUPERVISE;  // pressing it sends PF_Cmd_USER_CHANGED_PARAM
    return def;
}

// Maps one table row to a host definition. It reads only the row fields its kind needs; the
// identifier is left for buildParameterTable to set.
PF_ParamDef definitionOf(const HostParam& s) {
    const SliderRange& r = s.range;
    switch (s.kind) {
        case ParamKind::GroupStart: return groupStart(s.name);
        case ParamKind::GroupEnd: return groupEnd();
        case ParamKind::Layer:
            return layer(s.name, s.ownLayerByDefault ? PF_LayerDefault_MYSELF : PF_LayerDefault_NONE);
        case ParamKind::Popup: return popup(s.name, s.choices, s.items, static_cast<int32_t>(s.defaultValue));
        case ParamKind::FloatSlider:
            return floatSlider(s.name, r.validMin, r.validMax, r.sliderMin, r.sliderMax, s.precision, s.defaultValue);
        case ParamKind::IntSlider:
            // Rows keep ranges and defaults as floating-point numbers for both slider kinds; the
            // casts drop a fraction, so integer sliders need whole numbers in their row.
            return intSlider(s.name, static_cast<int32_t>(r.validMin), static_cast<int32_t>(r.validMax),
                             static_cast<int32_t>(r.sliderMin), static_cast<int32_t>(r.sliderMax),
                             static_cast<int32_t>(s.defaultValue));
        case ParamKind::Checkbox: return checkbox(s.name, s.defaultValue != 0.0);
        case ParamKind::Color: return color(s.name, s.rgb[0], s.rgb[1], s.rgb[2]);
        case ParamKind::Button: return button(s.name, s.label);
    }
    return cleared(PF_Param_RESERVED, s.name);  // not reached: every kind is handled above
}

}  // namespace

std::array<PF_ParamDef, kRegisteredParamCount> buildParameterTable() {
    std::array<PF_ParamDef, kRegisteredParamCount> t;
    for (size_t i = 0; i < t.size(); ++i) {
        // The array starts uninitialised; this loop assigns every element before it is returned.
        t[i] = definitionOf(kHostParams[i]);
        t[i].id = kHostParams[i].index;
    }
    return t;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr || in_data->inter.add_param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const auto table = buildParameterTable();
    for (const PF_ParamDef& def : table) {
        // Index -1 appends, so the order of these calls decides each parameter's index: the first
        // lands at 1, after the input layer.
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        // Leaves before num_params is set, so a failed registration reports no count.
        if (err != PF_Err_NONE) return err;  // later parameters stay unregistered
    }
    // Counts the input layer as well: 53 registered definitions plus 1 gives 54.
    out_data->num_params = kParamCount;
    CURLWEAVE_LOG_AS(INFO, "ParamsSetup", "ParamsSetup completed: registered %d parameters", out_data->num_params);
    return PF_Err_NONE;
}

}  // namespace curlweave
