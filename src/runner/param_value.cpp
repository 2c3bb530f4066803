/*
 * Converts parameter values between text, numbers and the form the renderer stores, and checks
 * them against what the plug-in registered. Text is trimmed and read according to the parameter's
 * kind; typed numbers for popups and sliders then pass through the same numeric check that callers
 * holding a number can use directly. Each refusal ends in one helper that throws with the
 * parameter's name, the fault and the values allowed. Formatting does the reverse for listings and
 * messages. Colours live in the value's colour bytes, all other kinds in its number.
 */
#include "runner/param_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runner/runner_error.h"
#include "runner/text_util.h"

namespace curlweave::runner {
namespace {

// "parameter 'Near Length (nearl px)': 50 is out of range; valid range 1.5 to 40"
[[noreturn]] void badValue(const ParamInfo& info, const std::string& what) {
    // Callers pass only what is wrong; the allowed values are added here. As the function never
    // returns, they need no return statement after it.
    throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': " + what + "; " + describeAllowedValues(info));
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A whole-text decimal number (strtod syntax); false for anything else, including inf/nan.
bool parseNumber(const std::string& text, double& value) {
    // On empty text strtod consumes nothing, so the end test below would hold and "" would read as
    // 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // "12px" fails because reading stops at the p, and "1e999" because it overflows to infinity.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Ranges were registered in single precision, so a typed 0.05 is compared as the float 0.05.
bool insideValidRange(const ParamInfo& info, double number) {
    // As a double, the float 0.05 is about 0.05000000075, so a typed 0.05 would fall just below a
    // minimum of 0.05 without the casts.
    const float v = static_cast<float>(number);
    return v >= static_cast<float>(info.validMin) && v <= static_cast<float>(info.validMax);
}

}  // namespace

const char* kindName(ParamKind kind) {
    switch (kind) {
        case ParamKind::Layer: return "layer";
        case ParamKind::Popup: return "popup";
        case ParamKind::FloatSlider: return "float slider";
        case ParamKind::IntSlider: return "integer slider";
        case ParamKind::Checkbox: return "checkbox";
        case ParamKind::Color: return "colour";
        case ParamKind::Button: return "button";
        case ParamKind::GroupStart: return "group start";
        case ParamKind::GroupEnd: return "group end";
        default: return "other";
    }
}

// Gives the fewest digits that read back as the same number, with no trailing zeros: 40.0 becomes
// "40". A typed 0.1 that is not exactly a float is printed from the double and still reads "0.1".
std::string formatNumber(double value) {
    char buffer[64];
    std::to_chars_result r;
    // Values registered in single precision print as the float they are ("0.35", not
    // "0.3499999940395355").
    const float f = static_cast<float>(value);
    // Fixed notation: 100000, not 1e+05.
    if (static_cast<double>(f) == value) r = std::to_chars(buffer, buffer + sizeof(buffer), f, std::chars_format::fixed);
    else r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    // The conversion fails when fixed notation needs more than the buffer's 64 characters.
    if (r.ec != std::errc()) return std::to_string(value);
    // to_chars writes no terminating zero, so the end has to come from its result.
    return std::string(buffer, r.ptr);
}

std::string describeAllowedValues(const ParamInfo& info) {
    switch (info.kind) {
        case ParamKind::Popup: {
            // Items are numbered from 1, the numbers that parseParamValue accepts. The params
            // listing strips this lead-in, so its wording is relied on there.
            std::string text = "items are";
            for (size_t i = 0; i < info.popupItems.size(); ++i)
                text += (i ? ", " : " ") + std::to_string(i + 1) + " \"" + info.popupItems[i] + "\"";
            return text;
        }
        case ParamKind::FloatSlider:
            return "valid range " + formatNumber(info.validMin) + " to " + formatNumber(info.validMax);
        case ParamKind::IntSlider:
            return "valid range " + formatNumber(info.validMin) + " to " + formatNumber(info.validMax) + ", whole numbers";
        case ParamKind::Checkbox: return "use on or off";
        case ParamKind::Color: return "use a hex colour such as #F2EBDC";
        default: return std::string("a ") + kindName(info.kind) + " cannot be set by value";
    }
}

// Checks a number that is already parsed. It throws on a misfit and never clamps or rounds, so a
// value that comes back is exactly the one passed in.
ParamValue checkedNumericValue(const ParamInfo& info, double number) {
    // Only for the messages; infinities and NaN get a fixed word instead of going through
    // formatNumber.
    const std::string text = std::isfinite(number) ? formatNumber(number) : std::string(std::isnan(number) ? "nan" : "inf");
    ParamValue value;
    switch (info.kind) {
        case ParamKind::Popup:
            // The range test is written as a negation so that NaN, for which every comparison is
            // false, is refused too. The floor test turns away 2.5.
            if (!(number >= 1.0 && number <= static_cast<double>(info.popupItems.size())) || number != std::floor(number))
                badValue(info, "no item " + quoted(text));
            value.number = number;
            return value;
        case ParamKind::Checkbox:
            if (number != 0.0 && number != 1.0) badValue(info, quoted(text) + " is not on or off");
            value.number = number;
            return value;
        case ParamKind::FloatSlider:
        case ParamKind::IntSlider:
            // Comes first, so the whole-number and range tests below see finite values only.
            if (!std::isfinite(number)) badValue(info, quoted(text) + " is not a number");
            if (info.kind == ParamKind::IntSlider && number != std::floor(number)) badValue(info, text + " is not a whole number");
            if (!insideValidRange(info, number)) badValue(info, text + " is out of range");
            value.number = number;
            return value;
        default: badValue(info, "cannot take the value " + quoted(text));
    }
}

ParamValue parseParamValue(const ParamInfo& info, const std::string& rawText, NameRule rule) {
    const std::string text = trim(rawText);
    ParamValue value;
    switch (info.kind) {
        case ParamKind::Popup: {
            // Names are tried before numbers: an item whose name is "2" wins over the second item.
            const NameMatch match = matchName(info.popupItems, text, rule);
            if (match.found != NameMatch::kNone) {
                // The match counts from 0, the stored item from 1.
                value.number = static_cast<double>(match.found + 1);
                return value;
            }
            double number = 0.0;
            // Tried before the ambiguity is reported, so a "3" that begins two item names still
            // selects item 3. A number outside the list is refused by the check it is passed to.
            if (parseNumber(text, number)) return checkedNumericValue(info, number);
            if (match.ambiguous())
                badValue(info, "item " + quoted(text) + " is ambiguous: it begins " + quoted(info.popupItems[match.closest]) +
                                   " and " + quoted(info.popupItems[match.second]));
            badValue(info, "no item " + quoted(text) + didYouMean(info.popupItems, match));
        }
        case ParamKind::Checkbox: {
            // Lowering the text first makes "On" and "TRUE" work as well.
            const std::string t = lower(text);
            if (t == "on" || t == "true" || t == "yes" || t == "1") value.number = 1.0;
            else if (t == "off" || t == "false" || t == "no" || t == "0") value.number = 0.0;
            else badValue(info, quoted(text) + " is not on or off");
            return value;
        }
        case ParamKind::Color: {
            // The hash is optional: "#F2EBDC" and "F2EBDC" are the same colour.
            const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
            if (hex.size() != 6 && hex.size() != 8) badValue(info, quoted(text) + " is not a colour");
            // The length is 6 or 8 by now, so hex[i + 1] always exists. Each pair makes one byte:
            // F2 is 15 * 16 + 2 = 242, stored as red.
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
                if (hi < 0 || lo < 0) badValue(info, quoted(text) + " is not a colour");
                value.color[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
            }
            // Six digits fill only red, green and blue; the colour is then opaque.
            if (hex.size() == 6) value.color[3] = 255;
            return value;
        }
        case ParamKind::FloatSlider:
        case ParamKind::IntSlider: {
            double number = 0.0;
            if (!parseNumber(text, number)) badValue(info, quoted(text) + " is not a number");
            return checkedNumericValue(info, number);
        }
        default: badValue(info, "cannot take the value " + quoted(text));
    }
}

// Writes text that parseParamValue can read back for the kinds set by value: a popup's item name,
// on or off, a hex colour or a plain number.
std::string formatParamValue(const ParamInfo& info, const ParamValue& value) {
    switch (info.kind) {
        case ParamKind::Popup: {
            const double n = value.number;
            // The bounds keep the index inside the list; a number that fits no item is printed as
            // a number instead.
            if (n >= 1.0 && n <= static_cast<double>(info.popupItems.size()))
                return info.popupItems[static_cast<size_t>(n) - 1];
            return formatNumber(n);
        }
        case ParamKind::Checkbox: return value.number != 0.0 ? "on" : "off";
        case ParamKind::Color: {
            char text[16];
            std::snprintf(text, sizeof(text), "#%02X%02X%02X", value.color[0], value.color[1], value.color[2]);
            std::string s = text;
            // Alpha is added only when it is not opaque, which matches the parser's rule that six
            // digits mean 255.
            if (value.color[3] != 255) {
                std::snprintf(text, sizeof(text), "%02X", value.color[3]);
                s += text;
            }
            return s;
        }
        default: return formatNumber(value.number);
    }
}

// The registered default in the same form as a parsed value, so a default and an assigned value
// can be used alike. It is not checked against the valid range.
ParamValue defaultValueOf(const ParamInfo& info) {
    ParamValue value;
    if (info.kind == ParamKind::Color) value.color = info.defaultColor;
    else value.number = info.defaultValue;
    return value;
}

}  // namespace curlweave::runner
