#include "host/param_table.h"

#include <cstring>

#include "host/effect_handlers.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

PF_ParamDef cleared(PF_ParamType type, const char* name) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = type;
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

PF_ParamDef popup(const char* name, int32_t numChoices, const char* items, int32_t defaultItem) {
    PF_ParamDef def = cleared(PF_Param_POPUP, name);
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
    const PF_Pixel pixel{255, red, green, blue};
    def.u.cd.value = pixel;
    def.u.cd.default_value = pixel;
    return def;
}

PF_ParamDef button(const char* name, const char* label) {
    PF_ParamDef def = cleared(PF_Param_BUTTON, name);
    def.u.button_d.label = label;
    def.flags = PF_ParamFlag_SUPERVISE;  // pressing it sends PF_Cmd_USER_CHANGED_PARAM
    return def;
}

}  // namespace

std::array<PF_ParamDef, kRegisteredParamCount> buildParameterTable() {
    std::array<PF_ParamDef, kRegisteredParamCount> t = {
        // 1-13
        groupStart("Domain & Collider"),
        layer("Collider Layer", PF_LayerDefault_MYSELF),
        popup("Domain Mode", 2, "Inside (Hollow Interior)|Outside (Exterior Halo)", 1),
        floatSlider("Alpha Threshold %", 1, 99, 5, 95, 1, 50),
        checkbox("Invert Alpha", false),
        checkbox("Allow Growth in Internal Holes", false),
        floatSlider("Wall Margin (px)", 0, 100, 0, 40, 1, 6),
        floatSlider("Wall Repulsion %", 0, 300, 0, 200, 1, 100),
        floatSlider("Outer Shell Distance (px)", 0, 500, 0, 250, 1, 0),
        floatSlider("Outer Shell Softness %", 0, 100, 0, 100, 1, 30),
        checkbox("Confine to Comp Boundaries", true),
        intSlider("Expand Buffer (px)", 0, 512, 0, 256, 64),
        groupEnd(),
        // 14-27
        groupStart("Seed & Growth"),
        popup("Seed Topology", 4, "Alpha Contour Loop|Interior SDF Cores|Custom Circle|Custom Line", 1),
        popup("Growth Mode", 3,
              "Curvature Weighted (Cabbage / Flora)|Uniform (Brain Coral)|Hybrid Curvature + Uniform", 1),
        intSlider("Base Steps (Pre-Roll)", 0, 1000, 0, 300, 60),
        floatSlider("Steps Per Frame", 0, 50, 0, 10, 2, 2.5),
        floatSlider("Near Length (nearl px)", 1.5, 40, 2, 20, 1, 4),
        floatSlider("Far Length (farl px)", 4, 150, 6, 60, 1, 22),
        floatSlider("Step Size (stp)", 0.05, 2, 0.05, 1, 2, 0.35),
        floatSlider("Split Rate %", 0.05, 50, 0.1, 15, 2, 3),
        floatSlider("Curvature Bias %", 0, 100, 0, 100, 1, 75),
        floatSlider("Luma Growth Modulation %", -100, 100, -100, 100, 1, 0),
        intSlider("Max Nodes", 500, 150000, 1000, 50000, 25000),
        intSlider("Random Seed", 1, 99999, 1, 10000, 1337),
        groupEnd(),
        // 28-39
        groupStart("Motion & Temporal"),
        popup("Simulation Mode", 2, "Advected Temporal (Moving Collider)|Stateless Per-Frame (Scrub-Locked)", 1),
        floatSlider("Advection Strength %", 0, 100, 0, 100, 1, 100),
        layer("Interference Layer", PF_LayerDefault_NONE),
        floatSlider("Interference Strength %", -200, 200, -100, 100, 1, 50),
        floatSlider("Boil Amount %", 0, 200, 0, 100, 1, 0),
        floatSlider("Boil Speed", 0, 10, 0, 2, 2, 0.5),
        checkbox("Dynamic Island Seeding", true),
        checkbox("Compression Collapse", true),
        checkbox("Pinch Split Loops", true),
        button("Reset Simulation", "Reset"),
        groupEnd(),
        // 40-53
        groupStart("Render & Style"),
        popup("Render Style", 4,
              "Stroke / Ribbon|Filled Closed Loop|Accumulated Trail / 3D Ridges|Nodes & Radius Debug", 1),
        floatSlider("Line Width (px)", 0.5, 50, 0.5, 16, 1, 2.5),
        floatSlider("Width by Curvature %", -100, 100, -100, 100, 1, 25),
        floatSlider("Curve Smoothness %", 0, 100, 0, 100, 1, 75),
        popup("Color Mode", 3, "Solid / Two-Tone|Sample Source Layer RGB|Age & Curvature Ramp", 1),
        color("Primary Color", 242, 235, 220),
        color("Secondary Color", 46, 148, 184),
        floatSlider("Birth Color Persistence %", 0, 100, 0, 100, 1, 85),
        floatSlider("Trail Persistence %", 0, 100, 50, 99.5, 1, 94),
        floatSlider("3D Ridge Shading %", 0, 100, 0, 100, 1, 65),
        popup("Composite Mode", 3, "Over Source|Effect Only|Carve / Stencil Source", 1),
        floatSlider("Blend Opacity %", 0, 100, 0, 100, 1, 100),
        groupEnd(),
    };
    for (int i = 0; i < kRegisteredParamCount; ++i) t[static_cast<size_t>(i)].id = i + 1;
    return t;
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr || in_data->inter.add_param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const auto table = buildParameterTable();
    for (const PF_ParamDef& def : table) {
        const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def);
        if (err != PF_Err_NONE) return err;  // later parameters stay unregistered
    }
    out_data->num_params = kParamCount;
    CURLWEAVE_LOG_AS(INFO, "ParamsSetup", "ParamsSetup completed: registered %d parameters", out_data->num_params);
    return PF_Err_NONE;
}

}  // namespace curlweave
