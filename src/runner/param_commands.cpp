// `curlweave params`, `looks` and `preset`: the plug-in's parameter table, read from its own
// parameter set-up, listed with what each parameter does for people or machines; the shipped
// looks; the parameters as a preset file.

#include <cstdio>
#include <nlohmann/json.hpp>

#include "runner/commands.h"
#include "runner/effect_session.h"
#include "runner/looks.h"
#include "runner/param_descriptions.h"
#include "runner/parameter_options.h"
#include "runner/pending_file.h"
#include "runner/plugin_library.h"
#include "runner/preset_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

// The parameter set-up needs an instance; its size does not matter to the table.
constexpr int32_t kTableInstanceSize = 16;

// Opens the plug-in on a tiny 8-bit instance, enough for its parameter set-up to run. The session
// is built on the library's entry point, so both callers declare the library before the session:
// locals are destroyed in reverse order, and the library outlives it.
std::unique_ptr<EffectSession> openSession(const PluginLibrary& plugin) {
    return std::make_unique<EffectSession>(plugin.entry(), kTableInstanceSize, kTableInstanceSize, PF_PixelFormat_ARGB32);
}

std::string pluginPathOf(const RenderOptions& options) {
    return options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
}

// One parameter as a JSON object: the common keys first, then those its kind calls for.
// ordered_json keeps the keys in the order they are added, so moving a line here changes the
// printed order.
nlohmann::ordered_json jsonOf(const ParamInfo& p) {
    nlohmann::ordered_json j;
    j["index"] = p.index;
    j["name"] = p.name;
    j["kind"] = kindName(p.kind);
    j["settable"] = isSettable(p.kind);
    // The key is left out, not written as an empty string, when the table has no text for this
    // name.
    if (const std::string d = paramDescription(p.name); !d.empty()) j["description"] = d;
    switch (p.kind) {
        case ParamKind::Popup:
            // A popup gives its default twice: as the item's name and as its number. The number
            // counts from 1 while the JSON array counts from 0, so a defaultNumber of 2 means
            // items[1].
            j["default"] = formatParamValue(p, defaultValueOf(p));
            j["defaultNumber"] = static_cast<int>(p.defaultValue);
            j["items"] = p.popupItems;
            break;
        case ParamKind::FloatSlider:
        case ParamKind::IntSlider:
            // The number goes through formatNumber and back so that a value registered as the
            // float 0.35 is listed as 0.35, not 0.3499999940395355. Text without a decimal point,
            // such as 40, becomes a JSON integer.
            j["default"] = nlohmann::ordered_json::parse(formatNumber(p.defaultValue));
            j["validMin"] = nlohmann::ordered_json::parse(formatNumber(p.validMin));
            j["validMax"] = nlohmann::ordered_json::parse(formatNumber(p.validMax));
            j["sliderMin"] = nlohmann::ordered_json::parse(formatNumber(p.sliderMin));
            j["sliderMax"] = nlohmann::ordered_json::parse(formatNumber(p.sliderMax));
            if (p.kind == ParamKind::FloatSlider) j["precision"] = p.precision;
            break;
        case ParamKind::Checkbox: j["default"] = p.defaultValue != 0.0; break;
        case ParamKind::Color: j["default"] = formatParamValue(p, defaultValueOf(p)); break;
        // Layers, the button and groups have no value of their own, so they get no default key.
        default: break;
    }
    return j;
}

std::string rangeText(const ParamInfo& p) {
    switch (p.kind) {
        // Cuts the lead-in that describeAllowedValues puts before a popup's items: 'items are 1
        // "A", 2 "B"' becomes '1 "A", 2 "B"'. The two wordings have to change together.
        case ParamKind::Popup: return describeAllowedValues(p).substr(std::string("items are ").size());
        case ParamKind::FloatSlider:
            // Reads like "1.5 to 40 (slider 2 to 20, 1 decimal)"; a precision other than 1 takes
            // the plural.
            return formatNumber(p.validMin) + " to " + formatNumber(p.validMax) + " (slider " + formatNumber(p.sliderMin) + " to " +
                   formatNumber(p.sliderMax) + ", " + std::to_string(p.precision) + " decimal" + (p.precision == 1 ? ")" : "s)");
        case ParamKind::IntSlider:
            return formatNumber(p.validMin) + " to " + formatNumber(p.validMax) + " (slider " + formatNumber(p.sliderMin) + " to " +
                   formatNumber(p.sliderMax) + ")";
        case ParamKind::Checkbox: return "on or off";
        case ParamKind::Color: return "#RRGGBB";
        case ParamKind::Layer: return "a layer: --collider / --interference";
        case ParamKind::Button: return "pressed with --reset-at FRAMES";
        default: return "";
    }
}

}  // namespace

int runLooks(bool json) {
    const std::string folder = looksFolder();
    const std::vector<Look> looks = listLooks(folder);
    if (json) {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        // The braces hold pairs that begin with a string, which the JSON library turns into one
        // object per look.
        for (const Look& look : looks) all.push_back({{"name", look.name}, {"description", look.description}, {"file", look.path}});
        std::printf("%s\n", all.dump(2).c_str());
        return 0;
    }
    for (const Look& look : looks) std::printf("%-12s %s\n", look.name.c_str(), look.description.c_str());
    std::printf("\n(from %s; apply one with --look NAME)\n", folder.c_str());
    return 0;
}

int runParams(const RenderOptions& options, bool json) {
    const PluginLibrary plugin(pluginPathOf(options));
    const auto session = openSession(plugin);
    if (json) {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        // The JSON list carries every parameter, group ends included, so a reader can rebuild the
        // nesting; the text table below drops the group ends.
        for (const ParamInfo& p : session->params()) all.push_back(jsonOf(p));
        std::printf("%s\n", all.dump(2).c_str());
        return 0;
    }
    std::printf("%-5s %-15s %-32s %-37s %s\n", "Index", "Kind", "Name", "Default", "Values");
    for (const ParamInfo& p : session->params()) {
        if (p.kind == ParamKind::GroupEnd) continue;
        const std::string description = paramDescription(p.name);
        // A group start becomes a heading above its parameters instead of a row, with the colon
        // printed only if a description follows.
        if (p.kind == ParamKind::GroupStart) {
            std::printf("\n%s%s%s\n", p.name.c_str(), description.empty() ? "" : ": ", description.c_str());
            continue;
        }
        const std::string def = isSettable(p.kind) ? formatParamValue(p, defaultValueOf(p)) : "-";
        // The column widths repeat those of the header line above; change both or the table no
        // longer lines up.
        std::printf("%-5d %-15s %-32s %-37s %s\n", p.index, kindName(p.kind), p.name.c_str(), def.c_str(), rangeText(p).c_str());
        if (!description.empty()) std::printf("      %s\n", description.c_str());
    }
    return 0;
}

int runPreset(const RenderOptions& options, const std::string& outputPath) {
    const PluginLibrary plugin(pluginPathOf(options));
    const auto session = openSession(plugin);
    // Starts empty: only what the options assign gets a track.
    ParamSettings settings;
    applyParameterOptions(options, session->params(), settings);
    const std::string text = presetText(session->params(), &settings);
    if (outputPath.empty() || outputPath == "-") {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    // Checked before the folder or the pending file is made, so a refusal leaves the disk as it
    // was. Writing to stdout has already returned and needs no such check.
    if (!options.overwrite && fileExists(outputPath))
        throw RunnerError(ExitStatus::OutputExists, "output '" + outputPath + "' exists; add -y to overwrite");
    ensureParentFolder(outputPath);
    PendingFile pending(outputPath);
    writeBytes(pending.fd(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), outputPath);
    // Reached only once all the bytes are written: an exception from writeBytes skips it.
    pending.commit();
    // Goes to stderr, which leaves stdout to the preset text.
    std::fprintf(stderr, "curlweave: wrote %s\n", outputPath.c_str());
    return 0;
}

}  // namespace curlweave::runner
