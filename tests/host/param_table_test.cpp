// The parameter table as the host reads it back after parameter set-up, and its values as
// pre-render turns them into EngineParams.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/param_conversion.h"
#include "host_test_support.h"
#include "support/log_capture.h"

namespace curlweave::test {
namespace {

// Runs parameter set-up through a hosted instance and compares what the host recorded with literal
// tables, so a changed default, range or position has to be changed here too. SetUp only builds
// the instance; the tests call paramsSetup themselves, because two of them need to watch that call
// or make it fail. The def helper then reads single definitions back by index, where index 0 is
// the input. The last test goes one step further: it renders frames and checks the values after
// conversion to EngineParams.
class ParamTableTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        instance = std::make_unique<inprocess::HostedInstance>(host, 64, 48);
    }
    // A missing index is recorded as a test failure and answered with a zeroed definition, so the
    // caller's loop carries on and reports its other rows too. ASSERT macros cannot be used here
    // because they return without a value.
    PF_ParamDef def(int index) const {
        const auto d = instance->params().definition(index);
        EXPECT_TRUE(d.has_value()) << index;
        return d.value_or(PF_ParamDef{});
    }
    // As a member of the derived fixture it is destroyed before the HostTest part, though only
    // after TearDown has run.
    std::unique_ptr<inprocess::HostedInstance> instance;
};

TEST_F(ParamTableTest, RegistersFiftyThreeDefinitionsAfterTheInput) {
    LogCapture log;
    const auto r = instance->paramsSetup();
    EXPECT_EQ(r.err, PF_Err_NONE);
    // 53 registered definitions plus the input make 54, so the highest valid index is 53, which
    // must be the end of the last group.
    EXPECT_EQ(r.out.num_params, 54);
    EXPECT_EQ(instance->params().count(), 54);
    EXPECT_EQ(def(53).param_type, PF_Param_GROUP_END);
    EXPECT_TRUE(log.contains("[ParamsSetup:"));
    EXPECT_TRUE(log.contains("ParamsSetup completed: registered 54 parameters"));
}

TEST_F(ParamTableTest, KindsNamesAndIdentifiers) {
    ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    struct Row {
        int index;
        PF_ParamType kind;
        const char* name;
    };
    // Rows follow table order. The groups span 1 to 13, 14 to 27, 28 to 39 and 40 to 53, and each
    // start needs its own end, so moving a row across such a boundary changes the grouping.
    const Row rows[] = {
        {1, PF_Param_GROUP_START, "Domain & Collider"},
        {2, PF_Param_LAYER, "Collider Layer"},
        {3, PF_Param_POPUP, "Domain Mode"},
        {4, PF_Param_FLOAT_SLIDER, "Alpha Threshold %"},
        {5, PF_Param_CHECKBOX, "Invert Alpha"},
        {6, PF_Param_CHECKBOX, "Allow Growth in Internal Holes"},
        {7, PF_Param_FLOAT_SLIDER, "Wall Margin (px)"},
        {8, PF_Param_FLOAT_SLIDER, "Wall Repulsion %"},
        {9, PF_Param_FLOAT_SLIDER, "Outer Shell Distance (px)"},
        {10, PF_Param_FLOAT_SLIDER, "Outer Shell Softness %"},
        {11, PF_Param_CHECKBOX, "Confine to Comp Boundaries"},
        {12, PF_Param_SLIDER, "Expand Buffer (px)"},
        {13, PF_Param_GROUP_END, ""},
        {14, PF_Param_GROUP_START, "Seed & Growth"},
        {15, PF_Param_POPUP, "Seed Topology"},
        {16, PF_Param_POPUP, "Growth Mode"},
        {17, PF_Param_SLIDER, "Base Steps (Pre-Roll)"},
        {18, PF_Param_FLOAT_SLIDER, "Steps Per Frame"},
        {19, PF_Param_FLOAT_SLIDER, "Near Length (nearl px)"},
        {20, PF_Param_FLOAT_SLIDER, "Far Length (farl px)"},
        {21, PF_Param_FLOAT_SLIDER, "Step Size (stp)"},
        {22, PF_Param_FLOAT_SLIDER, "Split Rate %"},
        {23, PF_Param_FLOAT_SLIDER, "Curvature Bias %"},
        {24, PF_Param_FLOAT_SLIDER, "Luma Growth Modulation %"},
        {25, PF_Param_SLIDER, "Max Nodes"},
        {26, PF_Param_SLIDER, "Random Seed"},
        {27, PF_Param_GROUP_END, ""},
        {28, PF_Param_GROUP_START, "Motion & Temporal"},
        {29, PF_Param_POPUP, "Simulation Mode"},
        {30, PF_Param_FLOAT_SLIDER, "Advection Strength %"},
        {31, PF_Param_LAYER, "Interference Layer"},
        {32, PF_Param_FLOAT_SLIDER, "Interference Strength %"},
        {33, PF_Param_FLOAT_SLIDER, "Boil Amount %"},
        {34, PF_Param_FLOAT_SLIDER, "Boil Speed"},
        {35, PF_Param_CHECKBOX, "Dynamic Island Seeding"},
        {36, PF_Param_CHECKBOX, "Compression Collapse"},
        {37, PF_Param_CHECKBOX, "Pinch Split Loops"},
        {38, PF_Param_BUTTON, "Reset Simulation"},
        {39, PF_Param_GROUP_END, ""},
        {40, PF_Param_GROUP_START, "Render & Style"},
        {41, PF_Param_POPUP, "Render Style"},
        {42, PF_Param_FLOAT_SLIDER, "Line Width (px)"},
        {43, PF_Param_FLOAT_SLIDER, "Width by Curvature %"},
        {44, PF_Param_FLOAT_SLIDER, "Curve Smoothness %"},
        {45, PF_Param_POPUP, "Color Mode"},
        {46, PF_Param_COLOR, "Primary Color"},
        {47, PF_Param_COLOR, "Secondary Color"},
        {48, PF_Param_FLOAT_SLIDER, "Birth Color Persistence %"},
        {49, PF_Param_FLOAT_SLIDER, "Trail Persistence %"},
        {50, PF_Param_FLOAT_SLIDER, "3D Ridge Shading %"},
        {51, PF_Param_POPUP, "Composite Mode"},
        {52, PF_Param_FLOAT_SLIDER, "Blend Opacity %"},
        {53, PF_Param_GROUP_END, ""},
    };
    // Guards the expectation table itself: a forgotten row would otherwise leave one definition
    // unchecked without a failure.
    ASSERT_EQ(std::size(rows), 53u);
    for (const Row& row : rows) {
        const PF_ParamDef d = def(row.index);
        EXPECT_EQ(d.param_type, row.kind) << row.index;
        EXPECT_STREQ(d.name, row.name) << row.index;
        // The identifier must equal the table position. Inserting a definition midway shifts the
        // index of those after it, and this line then demands that their identifiers move along.
        EXPECT_EQ(d.id, row.index);
        EXPECT_EQ(d.ui_flags, 0) << row.index;
        // Only the button is supervised; group starts carry no flag, so every group is expanded.
        EXPECT_EQ(d.flags, row.index == kParamResetSimulation ? PF_ParamFlag_SUPERVISE : 0) << row.index;
    }
    // The text on the button is a field apart from the parameter name, which is "Reset Simulation"
    // for the same definition.
    EXPECT_STREQ(def(kParamResetSimulation).u.button_d.label, "Reset");
    EXPECT_EQ(def(kParamColliderLayer).u.ld.default_layer, PF_LayerDefault_MYSELF);
    EXPECT_EQ(def(kParamInterferenceLayer).u.ld.default_layer, PF_LayerDefault_NONE);
}

TEST_F(ParamTableTest, PopupItemsAndDefaults) {
    ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    struct Row {
        int index;
        int choices;
        const char* items;
    };
    // The items form one string split at the bars, so the count must be one more than the number
    // of bars: row 15 has three bars and four choices. Adding an item means changing both.
    const Row rows[] = {
        {3, 2, "Inside (Hollow Interior)|Outside (Exterior Halo)"},
        {15, 4, "Alpha Contour Loop|Interior SDF Cores|Custom Circle|Custom Line"},
        {16, 3, "Curvature Weighted (Cabbage / Flora)|Uniform (Brain Coral)|Hybrid Curvature + Uniform"},
        {29, 2, "Advected Temporal (Moving Collider)|Stateless Per-Frame (Scrub-Locked)"},
        {41, 4, "Stroke / Ribbon|Filled Closed Loop|Accumulated Trail / 3D Ridges|Nodes & Radius Debug"},
        {45, 3, "Solid / Two-Tone|Sample Source Layer RGB|Age & Curvature Ramp"},
        {51, 3, "Over Source|Effect Only|Carve / Stencil Source"},
    };
    for (const Row& row : rows) {
        const PF_PopupDef p = def(row.index).u.pd;
        EXPECT_EQ(p.num_choices, row.choices) << row.index;
        EXPECT_STREQ(p.names, row.items) << row.index;
        EXPECT_EQ(p.value, 1) << row.index;  // 1-based, never 0
        EXPECT_EQ(p.default_value, 1) << row.index;
    }
}

TEST_F(ParamTableTest, SliderRangesPrecisionAndDefaults) {
    ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    struct Row {
        int index;
        // The valid range bounds what may be entered, while the slider range is only the span of
        // the drag control and lies inside it. Row 4 accepts 1 to 99 but drags from 5 to 95.
        double validMin, validMax, sliderMin, sliderMax;
        // Number of decimals displayed; it does not round the stored value.
        int precision;
        double dflt;
    };
    const Row floats[] = {
        {4, 1, 99, 5, 95, 1, 50},          {7, 0, 100, 0, 40, 1, 6},       {8, 0, 300, 0, 200, 1, 100},
        {9, 0, 500, 0, 250, 1, 0},         {10, 0, 100, 0, 100, 1, 30},    {18, 0, 50, 0, 10, 2, 2.5},
        {19, 1.5, 40, 2, 20, 1, 4},        {20, 4, 150, 6, 60, 1, 22},     {21, 0.05, 2, 0.05, 1, 2, 0.35},
        {22, 0.05, 50, 0.1, 15, 2, 3},     {23, 0, 100, 0, 100, 1, 75},    {24, -100, 100, -100, 100, 1, 0},
        {30, 0, 100, 0, 100, 1, 100},      {32, -200, 200, -100, 100, 1, 50}, {33, 0, 200, 0, 100, 1, 0},
        {34, 0, 10, 0, 2, 2, 0.5},         {42, 0.5, 50, 0.5, 16, 1, 2.5}, {43, -100, 100, -100, 100, 1, 25},
        {44, 0, 100, 0, 100, 1, 75},       {48, 0, 100, 0, 100, 1, 85},    {49, 0, 100, 50, 99.5, 1, 94},
        {50, 0, 100, 0, 100, 1, 65},       {52, 0, 100, 0, 100, 1, 100},
    };
    for (const Row& row : floats) {
        const PF_FloatSliderDef f = def(row.index).u.fs_d;
        // The comparison is exact. The rows hold doubles, and a limit such as 0.05 has no exact
        // binary form, so a value rounded to float on the way would not match.
        EXPECT_EQ(f.valid_min, row.validMin) << row.index;
        EXPECT_EQ(f.valid_max, row.validMax) << row.index;
        EXPECT_EQ(f.slider_min, row.sliderMin) << row.index;
        EXPECT_EQ(f.slider_max, row.sliderMax) << row.index;
        EXPECT_EQ(f.precision, row.precision) << row.index;
        // A freshly registered parameter must already hold its default, so the current value and
        // the default are checked against the same number.
        EXPECT_EQ(f.value, row.dflt) << row.index;
        EXPECT_EQ(f.default_value, row.dflt) << row.index;
        EXPECT_EQ(f.display_flags, 0u) << row.index;  // the plain number: 50 for 50 %
    }
    struct IntRow {
        int index;
        int32_t validMin, validMax, sliderMin, sliderMax, dflt;
    };
    // These are the four whole-number sliders of the table, which have no precision to check. The
    // node limit shows the two ranges well: 500 to 150000 is valid, 1000 to 50000 can be dragged.
    const IntRow ints[] = {
        {12, 0, 512, 0, 256, 64},
        {17, 0, 1000, 0, 300, 60},
        {25, 500, 150000, 1000, 50000, 25000},
        {26, 1, 99999, 1, 10000, 1337},
    };
    for (const IntRow& row : ints) {
        const PF_SliderDef s = def(row.index).u.sd;
        EXPECT_EQ(s.valid_min, row.validMin) << row.index;
        EXPECT_EQ(s.valid_max, row.validMax) << row.index;
        EXPECT_EQ(s.slider_min, row.sliderMin) << row.index;
        EXPECT_EQ(s.slider_max, row.sliderMax) << row.index;
        EXPECT_EQ(s.value, row.dflt) << row.index;
        EXPECT_EQ(s.default_value, row.dflt) << row.index;
    }
}

TEST_F(ParamTableTest, CheckboxesAndColours) {
    ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    // Pairs of index and initial state, covering the six checkboxes of the table.
    const std::pair<int, int> boxes[] = {{5, 0}, {6, 0}, {11, 1}, {35, 1}, {36, 1}, {37, 1}};
    for (const auto& [index, on] : boxes) {
        const PF_CheckBoxDef b = def(index).u.bd;
        EXPECT_EQ(b.value, on) << index;
        EXPECT_EQ(b.default_value, on) << index;
        EXPECT_STREQ(b.label, "") << index;
    }
    const PF_ColorDef primary = def(kParamPrimaryColor).u.cd;
    EXPECT_EQ(primary.value.alpha, 255);
    EXPECT_EQ(primary.value.red, 242);
    EXPECT_EQ(primary.value.green, 235);
    EXPECT_EQ(primary.value.blue, 220);
    // Compares the four channels in one go, so the colour shown at first is also the one that a
    // return to the default restores.
    EXPECT_EQ(std::memcmp(&primary.value, &primary.default_value, sizeof(PF_Pixel)), 0);
    const PF_ColorDef secondary = def(kParamSecondaryColor).u.cd;
    EXPECT_EQ(secondary.value.red, 46);
    EXPECT_EQ(secondary.value.green, 148);
    EXPECT_EQ(secondary.value.blue, 184);
    EXPECT_EQ(secondary.value.alpha, 255);
}

TEST_F(ParamTableTest, AddParamErrorStopsAtOnce) {
    // The fault hits the definition for index 20, after 19 have been added successfully. Set-up
    // has to pass that error on unchanged instead of continuing with index 21.
    instance->params().failAddAt(20, PF_Err_OUT_OF_MEMORY);
    LogCapture log;
    const auto r = instance->paramsSetup();
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(instance->params().count(), 20);  // the input and indices 1 to 19
    // The count is reported only on success, so a failed set-up leaves the zero in place.
    EXPECT_EQ(r.out.num_params, 0);
    // The completion line must not appear either, or the log would claim a table that was not
    // fully registered.
    EXPECT_FALSE(log.contains("ParamsSetup"));
}

// The registered defaults, read back by pre-render, become the record's values.
TEST_F(ParamTableTest, DefaultsReachTheEngineConverted) {
    // Order matters here: rendering reads the parameter values registered by the first call and
    // the sequence data created by the second.
    ASSERT_EQ(instance->paramsSetup().err, PF_Err_NONE);
    ASSERT_EQ(instance->sequenceSetup().err, PF_Err_NONE);
    FrameRecorder recorder;
    ASSERT_EQ(instance->renderFrame(0).renderErr, PF_Err_NONE);
    // Taken as a copy, so the checks below keep describing this frame.
    const EngineParams p = recorder.last().params;
    // 8-bit channels are divided by 255 in float. The expected side does the same division, which
    // is why exact equality holds; 242 becomes about 0.949.
    EXPECT_EQ(p.primaryColor[0], 242.0f / 255.0f);
    EXPECT_EQ(p.primaryColor[1], 235.0f / 255.0f);
    EXPECT_EQ(p.primaryColor[2], 220.0f / 255.0f);
    EXPECT_EQ(p.secondaryColor[0], 46.0f / 255.0f);
    EXPECT_EQ(p.secondaryColor[1], 148.0f / 255.0f);
    EXPECT_EQ(p.secondaryColor[2], 184.0f / 255.0f);
    EXPECT_EQ(p.stepSize, 0.35f);
    // Percent sliders arrive as fractions: 3 becomes 0.03, 50 becomes 0.5 and 94 becomes 0.94.
    // Plain quantities such as the step size of 0.35 or the buffer of 64 pass through unscaled.
    EXPECT_EQ(p.splitRate, 0.03f);
    EXPECT_EQ(p.expandBuffer, 64);
    EXPECT_EQ(p.alphaThreshold, 0.5f);
    EXPECT_EQ(p.baseSteps, 60);
    EXPECT_EQ(p.maxNodes, 25000);
    EXPECT_EQ(p.randomSeed, 1337);
    EXPECT_TRUE(p.confineToComp);
    EXPECT_FALSE(p.invertAlpha);
    EXPECT_EQ(p.domainMode, 1);
    EXPECT_EQ(p.trailPersistence, 0.94f);

    instance->params().setValue(kParamDomainMode, 2);  // item 2 is Outside: popups are 1-based
    // The same time is rendered again, so the new mode can only show up if the second frame reads
    // the parameters afresh.
    ASSERT_EQ(instance->renderFrame(0).renderErr, PF_Err_NONE);
    EXPECT_EQ(recorder.last().params.domainMode, 2);
}

}  // namespace
}  // namespace curlweave::test
