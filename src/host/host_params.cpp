/*
 * Builds the table of host parameters at compile time and holds the conversions its rows point to.
 * A conversion looks up the raw value by the row's index, brings it into the registered range or
 * takes the row's default, and writes the result into one EngineParams field; colours go by their
 * own route, straight from the stored bytes. The conversions share no state but the record being
 * filled. Because the far length reads the near length from that record, rows must be applied in
 * table order.
 */
#include "host/host_params.h"

#include <algorithm>
#include <cmath>

#include "base/popup_values.h"

namespace curlweave {
namespace {

// ---- conversions: raw host value → EngineParams field ------------------------------------------

// The value as its registration allows it: a host or a project that does not clamp may send a
// slider anything, so it is clamped to the valid range, and a popup outside its items takes the
// default item. NaN passes unchanged: each conversion below gives it its own fallback.
double withinRegisteredRange(double v, const HostParam& row) {
    switch (row.kind) {
        // std::clamp needs values that can be ordered, so NaN goes round it. Infinities and
        // oversized numbers land on the ends: for Max Nodes, 1e9 becomes 150000 and 3 becomes 500.
        // The valid range counts here, not the narrower slider range, so a typed 100000 is kept.
        case ParamKind::FloatSlider:
        case ParamKind::IntSlider:
            return std::isnan(v) ? v : std::clamp(v, row.range.validMin, row.range.validMax);
        // NaN fails the comparison and so takes the default item here. With 3 choices, 3.9 passes
        // as item 3, while 0.5 and 4.0 give the default.
        case ParamKind::Popup:
            // Item numbers truncate, so [1, choices + 1) holds the items 1 .. choices.
            return v >= 1.0 && v < static_cast<double>(row.choices) + 1.0 ? v : row.defaultValue;
        // Checkbox values come through as they are; into::checkbox decides what counts as on.
        default: return v;
    }
}

// An absent value and a value of 0 are different things: only the absent one takes the default.
// The default is not range-checked, so a row's default has to lie within its own range.
double rawOrDefault(const RawParameterValues& raw, const HostParam& row) {
    const auto& v = raw.values[static_cast<size_t>(row.index)];
    return v ? withinRegisteredRange(*v, row) : row.defaultValue;
}

namespace into {

// Popup item numbers and integer sliders, as they are.
template <int EngineParams::*Field>
void integer(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float) {
    // The row's default goes along as this conversion's own fallback, because a NaN from an
    // integer slider gets through the range check and has no int value.
    p.*Field = saturateToInt(rawOrDefault(raw, row), static_cast<int>(row.defaultValue));
}

// The field is a template argument, so each field gets a plain function of the ParamApply type
// that a constexpr row can point to. The unnamed last parameter is the downsample scale, which a
// value that is not a length does not need: 2.5 steps per frame stay 2.5 at half resolution.
template <float EngineParams::*Field>
void number(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float) {
    p.*Field = static_cast<float>(rawOrDefault(raw, row));
}

// Clamping happens while the value is still a percentage, so the ranges in the table are written
// in the slider's own units, not as fractions.
template <float EngineParams::*Field>
void percent(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float) {
    p.*Field = percentToFraction(static_cast<float>(rawOrDefault(raw, row)));
}

// Pixels of the full-resolution layer into render pixels.
template <float EngineParams::*Field>
void pixels(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float ds) {
    // The clamp comes before the scaling, so it holds for full-resolution pixels only. At a scale
    // of 0.5, a Wall Margin of 6 becomes 3, and a Step Size at its minimum of 0.05 becomes 0.025,
    // below the row's range.
    p.*Field = static_cast<float>(rawOrDefault(raw, row)) * ds;
}

// Any value but 0 is on; NaN is off, not the default.
template <bool EngineParams::*Field>
void checkbox(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float) {
    const double v = rawOrDefault(raw, row);
    // NaN compares unequal to 0, so without the second test it would switch the box on.
    p.*Field = v != 0.0 && !std::isnan(v);
}

// A colour the host cannot deliver leaves the record's colour, not the table's.
template <RgbFloats EngineParams::*Field>
void color(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float) {
    // The row's member pointer chooses which of the raw colours to read. It must not be null, so
    // this conversion belongs only on rows built by color(), which sets it.
    const RawColor& bytes = raw.*row.rawColor;
    if (!bytes) return;
    for (size_t c = 0; c < 3; ++c) (p.*Field)[c] = colorByteToFloat((*bytes)[c]);
}

// Value and scale go to the helper separately, unlike in pixels(), so the multiplication is not
// repeated here; the same holds for the near length, far length and line width below.
void expandBuffer(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float ds) {
    p.expandBuffer = expandBufferPixels(rawOrDefault(raw, row), ds);
}

// Has to run before farLength, which reads p.nearl. The table sees to that by placing the Near
// Length row directly before the Far Length row.
void nearLength(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float ds) {
    p.nearl = boundedNearLength(static_cast<float>(rawOrDefault(raw, row)), ds);
}

// After the near length: the far length is at least twice the final near length.
void farLength(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float ds) {
    // The slider ranges alone allow a far length of 4 beside a near length of 40, so the near
    // length goes into the bound. It is the converted one from the record, already in render
    // pixels, while the far value is still unscaled.
    p.farl = boundedFarLength(static_cast<float>(rawOrDefault(raw, row)), ds, p.nearl);
}

void lineWidth(EngineParams& p, const RawParameterValues& raw, const HostParam& row, float ds) {
    p.lineWidth = boundedLineWidth(static_cast<float>(rawOrDefault(raw, row)), ds);
}

}  // namespace into

// ---- rows by kind ------------------------------------------------------------------------------

constexpr HostParam base(ParamIndex index, ParamKind kind, const char* name) {
    // Starts from HostParam's own defaults, so whatever a builder leaves alone stays neutral. In
    // particular apply stays null for groups, layers and buttons, and code that walks the table
    // must test it before calling.
    HostParam s;
    s.index = index;
    s.kind = kind;
    s.name = name;
    return s;
}

constexpr HostParam groupStart(ParamIndex index, const char* name) {
    return base(index, ParamKind::GroupStart, name);
}

// The end of a group is a parameter with an index of its own, so it takes up a row like the others
// and cannot be left out without shifting the rows after it.
constexpr HostParam groupEnd(ParamIndex index) { return base(index, ParamKind::GroupEnd, ""); }

constexpr HostParam layer(ParamIndex index, const char* name, bool ownLayerByDefault) {
    HostParam s = base(index, ParamKind::Layer, name);
    s.ownLayerByDefault = ownLayerByDefault;
    return s;
}

constexpr HostParam popup(ParamIndex index, const char* name, const char* items, int defaultItem,
                          ParamApply apply) {
    HostParam s = base(index, ParamKind::Popup, name);
    s.items = items;
    // Counted from the same string the row carries, so the limit in withinRegisteredRange follows
    // the item text: adding an item to the string also makes its number acceptable.
    s.choices = popupItemCount(items);
    s.defaultValue = defaultItem;
    s.apply = apply;
    return s;
}

constexpr HostParam floatSlider(ParamIndex index, const char* name, SliderRange range, int precision,
                                double defaultValue, ParamApply apply) {
    HostParam s = base(index, ParamKind::FloatSlider, name);
    s.range = range;
    // Kept as data for the row only. The range check does not round to it, so 2.54 typed into a
    // slider with one decimal place is not turned into 2.5 there.
    s.precision = precision;
    s.defaultValue = defaultValue;
    s.apply = apply;
    return s;
}

constexpr HostParam intSlider(ParamIndex index, const char* name, SliderRange range, int defaultValue,
                              ParamApply apply) {
    HostParam s = base(index, ParamKind::IntSlider, name);
    s.range = range;
    s.defaultValue = defaultValue;
    s.apply = apply;
    return s;
}

constexpr HostParam checkbox(ParamIndex index, const char* name, bool on, ParamApply apply) {
    HostParam s = base(index, ParamKind::Checkbox, name);
    // Stored as a number so that an undelivered checkbox goes through the same test against 0 as a
    // delivered one.
    s.defaultValue = on ? 1.0 : 0.0;
    s.apply = apply;
    return s;
}

// The default colour sits in rgb, and defaultValue stays 0 and means nothing for this kind. The
// into::color conversion does not read rgb, so a change to these bytes does not alter what it
// writes.
constexpr HostParam color(ParamIndex index, const char* name, std::array<uint8_t, 3> rgb,
                          RawColor RawParameterValues::*rawColor, ParamApply apply) {
    HostParam s = base(index, ParamKind::Color, name);
    s.rgb = rgb;
    s.rawColor = rawColor;
    s.apply = apply;
    return s;
}

constexpr HostParam button(ParamIndex index, const char* name, const char* label) {
    HostParam s = base(index, ParamKind::Button, name);
    s.label = label;
    return s;
}

using P = EngineParams;

}  // namespace

// Ranges are {valid min, valid max, slider min, slider max}; float sliders then give their
// decimal places. Names, kinds, ranges and defaults are what the host keeps in projects.
constexpr std::array<HostParam, kRegisteredParamCount> kHostParams = {
    groupStart(kParamDomainGroup, "Domain & Collider"),
    layer(kParamColliderLayer, "Collider Layer", true),
    popup(kParamDomainMode, "Domain Mode", DomainMode::kItems, DomainMode::Inside, into::integer<&P::domainMode>),
    floatSlider(kParamAlphaThreshold, "Alpha Threshold %", {1, 99, 5, 95}, 1, 50, into::percent<&P::alphaThreshold>),
    checkbox(kParamInvertAlpha, "Invert Alpha", false, into::checkbox<&P::invertAlpha>),
    checkbox(kParamAllowInternalHoles, "Allow Growth in Internal Holes", false,
             into::checkbox<&P::allowInternalHoles>),
    floatSlider(kParamWallMargin, "Wall Margin (px)", {0, 100, 0, 40}, 1, 6, into::pixels<&P::wallMargin>),
    floatSlider(kParamWallRepulsion, "Wall Repulsion %", {0, 300, 0, 200}, 1, 100, into::percent<&P::wallRepulsion>),
    floatSlider(kParamOuterShellDistance, "Outer Shell Distance (px)", {0, 500, 0, 250}, 1, 0,
                into::pixels<&P::outerShellDistance>),
    floatSlider(kParamOuterShellSoftness, "Outer Shell Softness %", {0, 100, 0, 100}, 1, 30,
                into::percent<&P::outerShellSoftness>),
    checkbox(kParamConfineToComp, "Confine to Comp Boundaries", true, into::checkbox<&P::confineToComp>),
    intSlider(kParamExpandBuffer, "Expand Buffer (px)", {0, 512, 0, 256}, 64, into::expandBuffer)
        .differingFromRecord(),  // the record's own is 0
    groupEnd(kParamDomainGroupEnd),

    groupStart(kParamSeedGroup, "Seed & Growth"),
    popup(kParamSeedTopology, "Seed Topology", SeedTopology::kItems, SeedTopology::AlphaContour,
          into::integer<&P::seedTopology>),
    popup(kParamGrowthMode, "Growth Mode", GrowthMode::kItems, GrowthMode::CurvatureWeighted,
          into::integer<&P::growthMode>),
    intSlider(kParamBaseSteps, "Base Steps (Pre-Roll)", {0, 1000, 0, 300}, 60, into::integer<&P::baseSteps>),
    floatSlider(kParamStepsPerFrame, "Steps Per Frame", {0, 50, 0, 10}, 2, 2.5, into::number<&P::stepsPerFrame>),
    floatSlider(kParamNearLength, "Near Length (nearl px)", {1.5, 40, 2, 20}, 1, 4, into::nearLength),
    floatSlider(kParamFarLength, "Far Length (farl px)", {4, 150, 6, 60}, 1, 22, into::farLength),
    floatSlider(kParamStepSize, "Step Size (stp)", {0.05, 2, 0.05, 1}, 2, 0.35, into::pixels<&P::stepSize>)
        .differingFromRecord(),  // the record's own is 0.45
    floatSlider(kParamSplitRate, "Split Rate %", {0.05, 50, 0.1, 15}, 2, 3, into::percent<&P::splitRate>)
        .differingFromRecord(),  // the record's own is 0.04
    floatSlider(kParamCurvatureBias, "Curvature Bias %", {0, 100, 0, 100}, 1, 75, into::percent<&P::curvatureBias>),
    floatSlider(kParamLumaGrowthModulation, "Luma Growth Modulation %", {-100, 100, -100, 100}, 1, 0,
                into::percent<&P::lumaGrowthModulation>),
    intSlider(kParamMaxNodes, "Max Nodes", {500, 150000, 1000, 50000}, 25000, into::integer<&P::maxNodes>),
    intSlider(kParamRandomSeed, "Random Seed", {1, 99999, 1, 10000}, 1337, into::integer<&P::randomSeed>),
    groupEnd(kParamSeedGroupEnd),

    groupStart(kParamMotionGroup, "Motion & Temporal"),
    popup(kParamSimulationMode, "Simulation Mode", SimulationMode::kItems, SimulationMode::Advected,
          into::integer<&P::simulationMode>),
    floatSlider(kParamAdvectionStrength, "Advection Strength %", {0, 100, 0, 100}, 1, 100,
                into::percent<&P::advectionStrength>),
    layer(kParamInterferenceLayer, "Interference Layer", false),
    floatSlider(kParamInterferenceStrength, "Interference Strength %", {-200, 200, -100, 100}, 1, 50,
                into::percent<&P::interferenceStrength>),
    floatSlider(kParamBoilAmount, "Boil Amount %", {0, 200, 0, 100}, 1, 0, into::percent<&P::boilAmount>),
    floatSlider(kParamBoilSpeed, "Boil Speed", {0, 10, 0, 2}, 2, 0.5, into::number<&P::boilSpeed>),
    checkbox(kParamDynamicIslandSeeding, "Dynamic Island Seeding", true, into::checkbox<&P::dynamicIslandSeeding>),
    checkbox(kParamCompressionCollapse, "Compression Collapse", true, into::checkbox<&P::compressionCollapse>),
    checkbox(kParamPinchSplitLoops, "Pinch Split Loops", true, into::checkbox<&P::pinchSplitLoops>),
    button(kParamResetSimulation, "Reset Simulation", "Reset"),
    groupEnd(kParamMotionGroupEnd),

    groupStart(kParamRenderGroup, "Render & Style"),
    popup(kParamRenderStyle, "Render Style", RenderStyle::kItems, RenderStyle::Stroke, into::integer<&P::renderStyle>),
    floatSlider(kParamLineWidth, "Line Width (px)", {0.5, 50, 0.5, 16}, 1, 2.5, into::lineWidth),
    floatSlider(kParamWidthByCurvature, "Width by Curvature %", {-100, 100, -100, 100}, 1, 25,
                into::percent<&P::widthByCurvature>),
    floatSlider(kParamCurveSmoothness, "Curve Smoothness %", {0, 100, 0, 100}, 1, 75,
                into::percent<&P::curveSmoothness>),
    popup(kParamColorMode, "Color Mode", ColorMode::kItems, ColorMode::TwoTone, into::integer<&P::colorMode>),
    // The record's own colours are 0.95, 0.92, 0.86 and 0.18, 0.58, 0.72, not these bytes / 255.
    color(kParamPrimaryColor, "Primary Color", {242, 235, 220}, &RawParameterValues::primaryColor,
          into::color<&P::primaryColor>)
        .differingFromRecord(),
    color(kParamSecondaryColor, "Secondary Color", {46, 148, 184}, &RawParameterValues::secondaryColor,
          into::color<&P::secondaryColor>)
        .differingFromRecord(),
    floatSlider(kParamBirthColorPersistence, "Birth Color Persistence %", {0, 100, 0, 100}, 1, 85,
                into::percent<&P::birthColorPersistence>),
    floatSlider(kParamTrailPersistence, "Trail Persistence %", {0, 100, 50, 99.5}, 1, 94,
                into::percent<&P::trailPersistence>),
    floatSlider(kParamRidgeShading, "3D Ridge Shading %", {0, 100, 0, 100}, 1, 65, into::percent<&P::ridgeShading>),
    popup(kParamCompositeMode, "Composite Mode", CompositeMode::kItems, CompositeMode::Over,
          into::integer<&P::compositeMode>),
    floatSlider(kParamBlendOpacity, "Blend Opacity %", {0, 100, 0, 100}, 1, 100, into::percent<&P::blendOpacity>),
    groupEnd(kParamRenderGroupEnd),
};

namespace {

// Row i is parameter i + 1, so that the index a row names is the one the host stores it under.
constexpr bool rowsInIndexOrder() {
    // Row 0 must carry index 1 and the last row index kRegisteredParamCount. A swapped pair, a
    // duplicate or a row inserted in the wrong place breaks the match at the first row affected.
    for (size_t i = 0; i < kHostParams.size(); ++i) {
        if (kHostParams[i].index != static_cast<int>(i) + 1) return false;
    }
    return true;
}
// Evaluated while compiling, which works because the whole table is constexpr. A missing last row
// is caught too: std::array fills the gap with a default row, whose index is kParamInput.
static_assert(rowsInIndexOrder());

}  // namespace

}  // namespace curlweave
