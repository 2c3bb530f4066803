/*
 * Converts between preset JSON and the parameter tracks held in a ParamSettings. Reading goes from
 * file bytes to text to one JSON object, whose entries are looked up by exact name, turned into a
 * constant or keyed track and assigned one by one, so entries before a failing one stay assigned.
 * Writing walks the parameter table and emits either a plain value or an interpolation with its
 * keys.
 */
#include "runner/preset_file.h"

#include <nlohmann/json.hpp>

#include "runner/pending_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void badPreset(const std::string& name, const std::string& why) {
    throw RunnerError(ExitStatus::Parameter, "preset '" + name + "': " + why);
}

// A preset's error names its file and then the parameter ("preset 'a.json': parameter ...").
ParamValue valueFromJson(const ParamInfo& info, const Json& j) {
    if (j.is_boolean()) {
        // On a parameter that is not a checkbox, true and false go through the text parser, which
        // decides whether to accept them.
        if (info.kind != ParamKind::Checkbox) return parseParamValue(info, j.get<bool>() ? "true" : "false");
        ParamValue v;
        v.number = j.get<bool>() ? 1.0 : 0.0;
        return v;
    }
    if (j.is_number()) return checkedNumericValue(info, j.get<double>());
    if (j.is_string()) return parseParamValue(info, j.get<std::string>(), NameRule::Exact);
    // What is left is null, an array or an object; its JSON text goes to the parser, so null
    // arrives as "null".
    return parseParamValue(info, j.dump());
}

ParamTrack trackFromJson(const ParamInfo& info, const Json& j) {
    if (!j.is_object()) return constantTrack(valueFromJson(info, j));
    Interpolation interpolation = Interpolation::Linear;
    if (j.contains("interpolation")) {
        const Json& mode = j.at("interpolation");
        // Comparing JSON with a literal also covers other types: 1 or null equals neither name and
        // reaches the error.
        if (mode == "linear") interpolation = Interpolation::Linear;
        else if (mode == "hold") interpolation = Interpolation::Hold;
        else
            throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': interpolation " + mode.dump() +
                                                         " is neither \"linear\" nor \"hold\"");
    }
    // The contains test must come first: at() on an absent key throws nlohmann's own exception,
    // which the RunnerError handler in applyPresetText would not catch.
    if (!j.contains("keys") || !j.at("keys").is_array())
        throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': keyframes need \"keys\": [[frame, value], ...]");
    std::vector<ParamKey> keys;
    for (const Json& key : j.at("keys")) {
        // The size test guards key[0] and key[1]. [48, 6] becomes a key at frame 48.0 whose value
        // 6 is checked like a constant.
        if (!key.is_array() || key.size() != 2 || !key[0].is_number())
            throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': key " + key.dump() + " is not [frame, value]");
        keys.push_back({key[0].get<double>(), valueFromJson(info, key[1])});
    }
    return finishTrack(info, std::move(keys), interpolation);
}

Json jsonFromValue(const ParamInfo& info, const ParamValue& value) {
    switch (info.kind) {
        case ParamKind::Checkbox: return value.number != 0.0;
        case ParamKind::Popup:
        case ParamKind::Color: return formatParamValue(info, value);
        default: return Json::parse(formatNumber(value.number));  // the shortest exact number text
    }
}

}  // namespace

void applyPresetText(const std::string& text, const std::string& name, const ParamTable& table, ParamSettings& settings) {
    Json root;
    try {
        root = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::parse_error& e) {
        badPreset(name, std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) badPreset(name, "expected one JSON object of \"Parameter Name\": value");
    for (const auto& [key, value] : root.items()) {
        try {
            const ParamInfo& info = findSettableParam(table, key, NameRule::Exact);
            settings.assign(info.index, trackFromJson(info, value));
        } catch (const RunnerError& e) {
            // badPreset sets its own status, so the caller sees Parameter whatever status the
            // inner error had.
            badPreset(name, e.what());
        }
    }
}

void applyPresetFile(const std::string& path, const ParamTable& table, ParamSettings& settings) {
    if (!fileExists(path)) throw RunnerError(ExitStatus::InputFile, "preset '" + path + "': no such file");
    const std::vector<uint8_t> bytes = readWholeFile(path);
    applyPresetText(std::string(bytes.begin(), bytes.end()), path, table, settings);
}

std::string presetText(const ParamTable& table, const ParamSettings* settings) {
    Json root = Json::object();
    for (const ParamInfo& info : table) {
        if (!isSettable(info.kind)) continue;
        const ParamTrack* track = settings ? settings->track(info.index) : nullptr;
        // A track with one key is written as that key's plain value, without its frame or
        // interpolation.
        if (track && track->keys.size() > 1) {
            Json keys = Json::array();
            for (const ParamKey& key : track->keys)
                keys.push_back(Json::array({Json::parse(formatNumber(key.frame)), jsonFromValue(info, key.value)}));
            root[info.name] = {{"interpolation", track->interpolation == Interpolation::Hold ? "hold" : "linear"}, {"keys", keys}};
        } else {
            // front() needs a track with at least one key; with no track the parameter's default
            // is written.
            root[info.name] = jsonFromValue(info, track ? track->keys.front().value : defaultValueOf(info));
        }
    }
    return root.dump(2) + "\n";
}

}  // namespace curlweave::runner
