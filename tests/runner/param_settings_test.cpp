/*
 * Checks how text from the command line and from preset JSON becomes typed parameter values, frame
 * tracks and layered settings, and how those are written back. Each test builds its own small
 * table, picks rows out of it by index and passes them to the parsing, matching, track or preset
 * functions. Failures are captured as a status and message pair, so a test can check both the exit
 * status and the wording a user sees. The later tests build on the earlier rules: settings are
 * filled from assignments and presets, then read at a frame, where a parameter nobody set gives
 * its default.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runner/param_settings.h"
#include "runner/preset_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

// A few parameters of each kind, shaped like the plug-in's own (the real table is read from
// the plug-in in the end-to-end tests).
ParamTable smallTable() {
    // Rows are not in index order, so a test has to look one up by its index field and not by its
    // position in the vector. The indices have gaps for the same reason: nothing may assume that
    // row n has index n.
    ParamTable table;
    ParamInfo layer;
    layer.index = 2;
    layer.kind = ParamKind::Layer;
    layer.name = "Collider Layer";
    table.push_back(layer);
    ParamInfo popup;
    popup.index = 3;
    popup.kind = ParamKind::Popup;
    popup.name = "Domain Mode";
    popup.popupItems = {"Inside (Hollow Interior)", "Outside (Exterior Halo)"};
    popup.defaultValue = 1;
    table.push_back(popup);
    // Copying the popup keeps its kind and its default of 1, so the fields set below are the ones
    // that differ. Two of the new items begin with "Custom", which is what the ambiguity cases
    // need.
    ParamInfo seed = popup;
    seed.index = 15;
    seed.name = "Seed Topology";
    seed.popupItems = {"Alpha Contour Loop", "Interior SDF Cores", "Custom Circle", "Custom Line"};
    table.push_back(seed);
    ParamInfo slider;
    slider.index = 19;
    slider.kind = ParamKind::FloatSlider;
    slider.name = "Near Length (nearl px)";
    slider.validMin = 1.5;
    slider.validMax = 40;
    slider.defaultValue = 4;
    table.push_back(slider);
    ParamInfo step = slider;
    step.index = 21;
    step.name = "Step Size (stp)";
    // The nearest float to 0.05 is about 0.0500000007, slightly above the double 0.05. A range
    // check made in double precision would therefore reject the text "0.05", the very minimum a
    // user is shown.
    step.validMin = static_cast<float>(0.05);  // registered in single precision
    step.validMax = 2;
    step.defaultValue = static_cast<float>(0.35);
    table.push_back(step);
    ParamInfo integer;
    integer.index = 12;
    integer.kind = ParamKind::IntSlider;
    integer.name = "Expand Buffer (px)";
    integer.validMin = 0;
    integer.validMax = 512;
    integer.defaultValue = 64;
    table.push_back(integer);
    ParamInfo box;
    box.index = 5;
    box.kind = ParamKind::Checkbox;
    box.name = "Invert Alpha";
    table.push_back(box);
    ParamInfo color;
    color.index = 46;
    color.kind = ParamKind::Color;
    color.name = "Primary Color";
    color.defaultColor = {242, 235, 220, 255};
    table.push_back(color);
    ParamInfo button;
    button.index = 38;
    button.kind = ParamKind::Button;
    button.name = "Reset Simulation";
    table.push_back(button);
    // This row gets no name, so the table holds an entry that an empty name could match by
    // mistake. Looking up "" must still be an unknown parameter.
    ParamInfo groupEnd;
    groupEnd.index = 13;
    groupEnd.kind = ParamKind::GroupEnd;
    table.push_back(groupEnd);
    return table;
}

// Returns a reference into the table, so the table has to outlive its use. A wrong index throws
// std::logic_error, which errorOf does not catch, so a mistake in a test cannot pass for an
// expected parameter error.
const ParamInfo& info(const ParamTable& table, int index) {
    for (const ParamInfo& p : table)
        if (p.index == index) return p;
    throw std::logic_error("no such index");
}

// Equal as the plug-in sees them: sliders are read in single precision.
bool sameValue(const ParamValue& a, const ParamValue& b) {
    // Number and colour are both compared whatever the kind, so the field a kind does not use has
    // to agree as well. The narrowing matters for a step of 0.35: parsing gives the double 0.35,
    // while the default is a widened float near 0.34999999, and the two are equal only as floats.
    return static_cast<float>(a.number) == static_cast<float>(b.number) && a.color == b.color;
}

// The message of the RunnerError f throws (empty when it throws none), with its status.
std::pair<ExitStatus, std::string> errorOf(const std::function<void()>& f) {
    // Any exception other than RunnerError passes through and fails the test. Ok with an empty
    // message means nothing was thrown, so a caller expecting an error notices its absence from
    // the status alone.
    try {
        f();
    } catch (const RunnerError& e) {
        // The text is copied into the returned string here, because what() is not valid once the
        // exception object is gone.
        return {e.status(), e.what()};
    }
    return {ExitStatus::Ok, ""};
}

// Popup values are item numbers counted from 1, so the second item gives 2. Colours are read as
// hex pairs with or without the #: 2E, 94, B8 are 46, 148, 184, alpha is 255 when left out, and a
// fourth pair of 80 gives 128.
TEST(ParamValue, EachKindParsesItsForms) {
    const ParamTable t = smallTable();
    EXPECT_EQ(parseParamValue(info(t, 3), "Outside (Exterior Halo)").number, 2);
    EXPECT_EQ(parseParamValue(info(t, 3), "outside (exterior halo)").number, 2);
    EXPECT_EQ(parseParamValue(info(t, 3), "1").number, 1);
    EXPECT_EQ(parseParamValue(info(t, 5), "on").number, 1);
    EXPECT_EQ(parseParamValue(info(t, 5), "FALSE").number, 0);
    EXPECT_EQ(parseParamValue(info(t, 46), "#2E94B8").color, (std::array<uint8_t, 4>{46, 148, 184, 255}));
    EXPECT_EQ(parseParamValue(info(t, 46), "2e94b880").color, (std::array<uint8_t, 4>{46, 148, 184, 128}));
    EXPECT_EQ(parseParamValue(info(t, 19), " 5 ").number, 5);
    EXPECT_EQ(parseParamValue(info(t, 19), "40").number, 40);            // the valid maximum itself
    // The result is the double 0.05 as typed, not the slightly larger float minimum, so the limit
    // is used for checking and the value is not clamped to it.
    EXPECT_EQ(parseParamValue(info(t, 21), "0.05").number, 0.05);        // equals the float minimum
    EXPECT_EQ(parseParamValue(info(t, 12), "512").number, 512);
}

TEST(ParamValue, BadValuesNameTheParameterAndWhatIsAllowed) {
    const ParamTable t = smallTable();
    struct Case {
        int index;
        const char* text;
        const char* mentions;
    };
    // Each row gives a parameter index, the text to parse and a fragment the message must contain.
    // The nan row matters because NaN compares false with both limits, so a plain range check
    // could let it through. For the two-item popup, 0 and 3 lie just outside the numbers 1 and 2.
    const Case cases[] = {
        {19, "50", "valid range 1.5 to 40"},
        {19, "1.4", "valid range 1.5 to 40"},
        {19, "nan", "is not a number"},
        {19, "inf", "is not a number"},
        {19, "five", "is not a number"},
        {12, "6.5", "whole numbers"},
        {12, "-1", "out of range"},
        {3, "Outsde", "no item 'Outsde' (did you mean 'Outside (Exterior Halo)'?); items are 1 \"Inside (Hollow Interior)\", 2 \"Outside (Exterior Halo)\""},
        {3, "Sideways", "no item 'Sideways'; items are"},
        {15, "custom", "item 'custom' is ambiguous: it begins 'Custom Circle' and 'Custom Line'"},
        {3, "3", "no item '3'"},
        {3, "0", "no item"},
        {5, "maybe", "use on or off"},
        {46, "#12345", "hex colour"},
        {46, "#GG0000", "hex colour"},
    };
    for (const Case& c : cases) {
        const auto [status, message] = errorOf([&] { parseParamValue(info(t, c.index), c.text); });
        EXPECT_EQ(status, ExitStatus::Parameter) << c.text;
        // The parameter's name must appear in every one of these messages, whichever check
        // rejected the text.
        EXPECT_NE(message.find("parameter '" + info(t, c.index).name + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
}

// Lenient is the rule when none is passed: "in" fits only the Inside item, and "Custom L" has just
// enough letters to rule out Custom Circle. Under Exact, a prefix or different case is refused,
// but an item number still works.
TEST(ParamValue, PopupItemsByUniquePrefixOnTheCommandLineAndExactlyInPresets) {
    const ParamTable t = smallTable();
    EXPECT_EQ(parseParamValue(info(t, 3), "Outside").number, 2);
    EXPECT_EQ(parseParamValue(info(t, 3), "in").number, 1);
    EXPECT_EQ(parseParamValue(info(t, 15), "Custom L").number, 4);
    EXPECT_EQ(parseParamValue(info(t, 15), "Custom Line", NameRule::Exact).number, 4);
    EXPECT_EQ(parseParamValue(info(t, 15), "3", NameRule::Exact).number, 3);  // numbers are not names
    for (const char* nearMiss : {"Custom", "custom line"}) {
        const auto [status, message] = errorOf([&] { parseParamValue(info(t, 15), nearMiss, NameRule::Exact); });
        EXPECT_EQ(status, ExitStatus::Parameter) << nearMiss;
        // The expected text stops after "Custom " because two items begin that way, and the test
        // accepts either one as the hint.
        EXPECT_NE(message.find(std::string("no item '") + nearMiss + "' (did you mean 'Custom "), std::string::npos) << message;
    }
}

TEST(NameMatch, ExactThenCaseThenUniquePrefixWithTheClosestNameOtherwise) {
    // The positions in this list are the numbers expected below. Entries 1 and 2 share the prefix
    // "Near", and entry 3 is empty so that an empty or very short text has something to match
    // wrongly.
    const std::vector<std::string> names = {"Line Width (px)", "Near Length (nearl px)", "Near Field", "", "Max Nodes"};
    struct Case {
        const char* text;
        NameRule rule;
        size_t found, closest;
    };
    constexpr size_t none = NameMatch::kNone;
    // In each row at most one of found and closest is set: a match needs no hint, and a hint never
    // counts as a match.
    const Case cases[] = {
        {"Max Nodes", NameRule::Exact, 4, none},
        {"max nodes", NameRule::Lenient, 4, none},
        {"max nodes", NameRule::Exact, none, 4},            // the hint is what the lenient rule finds
        {"Line", NameRule::Lenient, 0, none},
        {"Line", NameRule::Exact, none, 0},
        {"Linewidth (px)", NameRule::Lenient, none, 0},     // one edit
        {"Near Lenght", NameRule::Lenient, none, 1},        // a typo in a long name's first words
        {"Wobble", NameRule::Lenient, none, none},
        {"x", NameRule::Lenient, none, none},               // too short for a hint
        {"", NameRule::Lenient, none, none},                // the empty name matches nothing
    };
    for (const Case& c : cases) {
        const NameMatch m = matchName(names, c.text, c.rule);
        EXPECT_EQ(m.found, c.found) << c.text;
        EXPECT_EQ(m.closest, c.closest) << c.text;
        EXPECT_FALSE(m.ambiguous()) << c.text;
    }
    // "near" begins entries 1 and 2, so both are reported, in list order, for an error message to
    // name.
    const NameMatch near = matchName(names, "near", NameRule::Lenient);
    EXPECT_TRUE(near.ambiguous());
    EXPECT_EQ(near.closest, 1u);
    EXPECT_EQ(near.second, 2u);
    // Names left out of the candidates match in full only.
    EXPECT_EQ(matchName(names, "Max", NameRule::Lenient, {true, true, true, true, false}).found, none);
    // The flags line up with the names by position, and the last one leaves out "Max Nodes". Its
    // prefix "Max" then finds nothing, while the whole name still matches, even in another case.
    EXPECT_EQ(matchName(names, "max nodes", NameRule::Lenient, {true, true, true, true, false}).found, 4u);
    // The hint starts with a space, so it can be appended directly to a message.
    EXPECT_EQ(didYouMean(names, matchName(names, "Line", NameRule::Exact)), " (did you mean 'Line Width (px)'?)");
}

TEST(ParamValue, FormattedValuesReadBack) {
    const ParamTable t = smallTable();
    EXPECT_EQ(formatParamValue(info(t, 21), defaultValueOf(info(t, 21))), "0.35");  // the float, not its double expansion
    EXPECT_EQ(formatParamValue(info(t, 3), defaultValueOf(info(t, 3))), "Inside (Hollow Interior)");
    EXPECT_EQ(formatParamValue(info(t, 46), defaultValueOf(info(t, 46))), "#F2EBDC");
    EXPECT_EQ(formatParamValue(info(t, 5), defaultValueOf(info(t, 5))), "off");
    // Whatever formatting produces for a default must parse back to the same value, otherwise a
    // saved preset would change the render when loaded. The comparison is in single precision
    // because the shortened text "0.35" reads back as a slightly different double.
    for (const ParamInfo& p : t)
        if (isSettable(p.kind)) {
            EXPECT_TRUE(sameValue(parseParamValue(p, formatParamValue(p, defaultValueOf(p))), defaultValueOf(p))) << p.name;
        }
}

TEST(ParamNames, ExactCaseInsensitiveAndUniquePrefixResolve) {
    const ParamTable t = smallTable();
    EXPECT_EQ(findSettableParam(t, "Near Length (nearl px)").index, 19);
    EXPECT_EQ(findSettableParam(t, "near length (NEARL px)").index, 19);
    EXPECT_EQ(findSettableParam(t, "Near Length").index, 19);
    EXPECT_EQ(findSettableParam(t, "Domain").index, 3);
}

// A layer and a button are in the table but take no value by name, so their errors point to the
// command-line option to use instead.
TEST(ParamNames, UnknownAmbiguousAndUnsettableNamesAreParameterErrors) {
    const ParamTable t = smallTable();
    struct Case {
        const char* name;
        const char* mentions;
    };
    const Case cases[] = {
        {"Near Lenght (nearl px)", "did you mean 'Near Length (nearl px)'"},
        {"Wobble", "unknown parameter 'Wobble'"},
        {"", "unknown parameter"},
        {"Collider Layer", "--collider"},
        {"Reset Simulation", "--reset-at"},
    };
    for (const Case& c : cases) {
        const auto [status, message] = errorOf([&] { findSettableParam(t, c.name); });
        EXPECT_EQ(status, ExitStatus::Parameter) << c.name;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
    // In the plain table "Near" would be a unique prefix. Adding a second parameter that begins
    // the same way turns the same text into an error, not a silent choice of the first.
    ParamTable twoPrefixed = t;
    twoPrefixed.push_back(info(t, 19));
    twoPrefixed.back().name = "Near Field";
    twoPrefixed.back().index = 99;
    EXPECT_NE(errorOf([&] { findSettableParam(twoPrefixed, "Near"); }).second.find("ambiguous"), std::string::npos);
}

TEST(ParamTracks, LinearAndHoldKeysBetweenAndBeyondTheirFrames) {
    const ParamTable t = smallTable();
    // Sorted, the keys are 0:4, 10:2, 20:8. Frame 5 is halfway from 4 to 2 and gives 3, and frame
    // 15 is halfway from 2 to 8 and gives 5. Frames before the first key or after the last take
    // that key's value, with no extrapolation.
    const ParamTrack linear = parseKeyList(info(t, 19), "10:2, 0:4, 20:8", Interpolation::Linear);  // sorted on the way in
    EXPECT_EQ(evaluateTrack(info(t, 19), linear, -5).number, 4);
    EXPECT_EQ(evaluateTrack(info(t, 19), linear, 5).number, 3);
    EXPECT_EQ(evaluateTrack(info(t, 19), linear, 10).number, 2);
    EXPECT_EQ(evaluateTrack(info(t, 19), linear, 15).number, 5);
    EXPECT_EQ(evaluateTrack(info(t, 19), linear, 99).number, 8);
    // A held value lasts right up to the next key, so frame 9.5 still gives 4 and frame 10 gives
    // 2.
    const ParamTrack hold = parseKeyList(info(t, 19), "0:4,10:2", Interpolation::Hold);
    EXPECT_EQ(evaluateTrack(info(t, 19), hold, 9.5).number, 4);
    EXPECT_EQ(evaluateTrack(info(t, 19), hold, 10).number, 2);
    // Integer sliders and colours round what they interpolate; popups always hold.
    EXPECT_EQ(evaluateTrack(info(t, 12), parseKeyList(info(t, 12), "0:0,3:1", Interpolation::Linear), 2).number, 1);
    // Halfway, red is 127.5 and blue is 0.5, and both round up, to 128 and 1. Truncating would
    // give 127 and 0. The integer slider above shows the same: two thirds of the way from 0 to 1
    // gives 1.
    EXPECT_EQ(evaluateTrack(info(t, 46), parseKeyList(info(t, 46), "0:#000000,2:#FF0001", Interpolation::Linear), 1).color,
              (std::array<uint8_t, 4>{128, 0, 1, 255}));
    // Linear is requested here and has no effect, since a number between two items would name no
    // item. Frame 9 is still item 1.
    const ParamTrack popup = parseKeyList(info(t, 3), "0:1,10:Outside (Exterior Halo)", Interpolation::Linear);
    EXPECT_EQ(evaluateTrack(info(t, 3), popup, 9).number, 1);
    EXPECT_EQ(evaluateTrack(info(t, 3), popup, 10).number, 2);
}

TEST(ParamTracks, BadKeyListsAreParameterErrors) {
    const ParamTable t = smallTable();
    // In order: no keys, no frame, a frame that is not a number, the same frame twice, an empty
    // entry between commas, and a value above the slider's maximum of 40.
    for (const char* bad : {"", "5", "a:5", "0:5,0:6", "0:5,,10:6", "0:99"}) {
        const auto [status, message] = errorOf([&] { parseKeyList(info(t, 19), bad, Interpolation::Linear); });
        EXPECT_EQ(status, ExitStatus::Parameter) << bad;
        EXPECT_NE(message.find("Near Length (nearl px)"), std::string::npos) << message;
    }
}

// All sources write into one settings object, so the order of the calls decides the result. The
// second preset replaces the length alone and leaves the domain mode from the first in place.
TEST(ParamSettings, LaterAssignmentsWinAndDefaultsFillTheRest) {
    const ParamTable t = smallTable();
    ParamSettings settings;
    applyPresetText(R"json({ "Near Length (nearl px)": 5, "Domain Mode": "Outside (Exterior Halo)" })json", "a.json", t, settings);
    applyPresetText(R"json({ "Near Length (nearl px)": 6 })json", "b.json", t, settings);
    settings.assignFromText(t, "Invert Alpha=on", false, Interpolation::Linear);
    // The true argument makes the text after the equals sign a key list, which replaces the
    // constant 6. Frame 5 lies midway between 7 and 9, hence the 8 below.
    settings.assignFromText(t, "Near Length (nearl px)=0:7,10:9", true, Interpolation::Linear);
    EXPECT_EQ(settings.valueAt(info(t, 19), 5).number, 8);
    EXPECT_EQ(settings.valueAt(info(t, 3), 0).number, 2);
    EXPECT_EQ(settings.valueAt(info(t, 5), 0).number, 1);
    EXPECT_EQ(settings.valueAt(info(t, 12), 0).number, 64);  // untouched: the default
    EXPECT_EQ(errorOf([&] { settings.assignFromText(t, "Invert Alpha", false, Interpolation::Linear); }).first,
              ExitStatus::Parameter);
}

TEST(PresetFile, DefaultsRoundTripAndKeyframesSurvive) {
    const ParamTable t = smallTable();
    // With no settings passed, the text holds the defaults.
    const std::string defaults = presetText(t, nullptr);
    // This parse uses the library's default mode, which rejects comments, so the written preset
    // has to be strict JSON even though presets are allowed comments when read.
    const nlohmann::json j = nlohmann::json::parse(defaults);
    EXPECT_EQ(j.at("Domain Mode"), "Inside (Hollow Interior)");
    // The float default has to be written as 0.35. Written as its widened double it would be about
    // 0.34999999 and fail this comparison.
    EXPECT_EQ(j.at("Step Size (stp)"), 0.35);
    EXPECT_EQ(j.at("Expand Buffer (px)"), 64);
    EXPECT_EQ(j.at("Invert Alpha"), false);
    EXPECT_EQ(j.at("Primary Color"), "#F2EBDC");
    EXPECT_FALSE(j.contains("Reset Simulation"));
    EXPECT_FALSE(j.contains("Collider Layer"));

    ParamSettings settings;
    applyPresetText(R"json(// comments are allowed
        { "Near Length (nearl px)": { "interpolation": "hold", "keys": [[0, 2], [12, 9.5]] },
          "Invert Alpha": true, "Domain Mode": 2 })json",
                    "k.json", t, settings);
    // Starting from an empty object means the values compared below can come only from the written
    // text or from the defaults.
    ParamSettings again;
    applyPresetText(presetText(t, &settings), "again.json", t, again);
    // These are the first key, a frame inside the held span and the second key. The middle one
    // shows whether the interpolation mode survived: held it is 2, while linear would give 2 + 7.5
    // * 11 / 12, or 8.875.
    for (double frame : {0.0, 11.0, 12.0}) {
        for (const ParamInfo& p : t)
            if (isSettable(p.kind)) {
                EXPECT_TRUE(sameValue(again.valueAt(p, frame), settings.valueAt(p, frame))) << p.name << " @" << frame;
            }
    }
    EXPECT_EQ(again.valueAt(info(t, 19), 11).number, 2);  // held
}

TEST(PresetFile, ErrorsNameTheFileAndTheParameter) {
    const ParamTable t = smallTable();
    struct Case {
        const char* text;
        const char* mentions;
    };
    // The rows cover bad values, names that are not exact, malformed JSON and malformed key
    // objects. The trailing comma is refused although comments are accepted, so the reader's
    // leniency stops there.
    const Case cases[] = {
        {"{ \"Near Length (nearl px)\": 99 }", "preset 'p.json': parameter 'Near Length (nearl px)': 99 is out of range"},
        {"{ \"Wobble\": 1 }", "preset 'p.json': unknown parameter 'Wobble'"},
        // Names in a file are exact: a prefix or another case is a near miss, never a guess.
        {"{ \"Near Length\": 5 }", "preset 'p.json': unknown parameter 'Near Length' (did you mean 'Near Length (nearl px)'?)"},
        {"{ \"near length (nearl px)\": 5 }", "(did you mean 'Near Length (nearl px)'?); a preset names parameters exactly"},
        {"{ \"Domain Mode\": \"Outside\" }", "no item 'Outside' (did you mean 'Outside (Exterior Halo)'?)"},
        {"{ \"Domain Mode\": \"Sideways\" }", "no item 'Sideways'"},
        {"{ \"Invert Alpha\": 2 }", "is not on or off"},
        {"[1, 2]", "expected one JSON object"},
        {"{ \"Near Length (nearl px)\": 5, }", "not valid JSON"},
        {"{ \"Near Length (nearl px)\": { \"keys\": [[0]] } }", "is not [frame, value]"},
        {"{ \"Near Length (nearl px)\": { \"interpolation\": \"cubic\", \"keys\": [[0, 2]] } }", "neither \"linear\" nor \"hold\""},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps anything an earlier one assigned out of the next.
        ParamSettings settings;
        const auto [status, message] = errorOf([&] { applyPresetText(c.text, "p.json", t, settings); });
        EXPECT_EQ(status, ExitStatus::Parameter) << c.text;
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    }
    ParamSettings settings;
    // A preset that cannot be opened reports InputFile, while bad content in one that was read
    // reports Parameter, so the two stay distinguishable by exit status.
    EXPECT_EQ(errorOf([&] { applyPresetFile("/no/such/preset.json", t, settings); }).first, ExitStatus::InputFile);
}

}  // namespace
}  // namespace curlweave::runner
