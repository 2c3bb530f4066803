#pragma once
// One parameter value as the user writes it and as the host stores it: a slider's number, a
// popup's 1-based item number, a checkbox's 0 or 1, a colour's bytes.

#include <array>
#include <cstdint>
#include <string>

#include "runner/name_match.h"
#include "runner/param_info.h"

namespace curlweave::runner {

struct ParamValue {
    double number = 0.0;                              // sliders, popups, checkboxes
    std::array<uint8_t, 4> color{0, 0, 0, 255};       // colours: red, green, blue, alpha

    bool operator==(const ParamValue&) const = default;
};

// Text to value for a parameter: popups by item text or number (Lenient: also regardless of case
// or by a unique prefix), checkboxes on/off/true/false/yes/no/1/0, colours "#RRGGBB" or
// "RRGGBB", sliders as numbers within the valid range (integer sliders whole numbers). Throws
// RunnerError (Parameter) naming the parameter and, for a bad value, the valid range or items
// (with the closest item for a near miss).
ParamValue parseParamValue(const ParamInfo& info, const std::string& text, NameRule rule = NameRule::Lenient);

// The same checks for a value that arrives as a number (JSON presets); popups take item numbers.
ParamValue checkedNumericValue(const ParamInfo& info, double number);

// Value to the text parseParamValue reads back: popup item text, "on"/"off", "#RRGGBB", the
// slider number in its shortest exact form.
std::string formatParamValue(const ParamInfo& info, const ParamValue& value);

ParamValue defaultValueOf(const ParamInfo& info);

// The valid range or the item list, as error messages and `params` show them.
std::string describeAllowedValues(const ParamInfo& info);

// Shortest decimal text that reads back as the same double ("0.35", "64").
std::string formatNumber(double value);

}  // namespace curlweave::runner
