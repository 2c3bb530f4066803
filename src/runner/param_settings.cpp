/*
 * Turns what the user assigns to parameters into tracks of keys, and reads the value of a
 * parameter at a frame back from them. An assignment is split at its equals sign, its name
 * resolved against the plug-in's table, its value parsed into one key or several, and the track
 * stored under the parameter's index. Reading goes the other way: the stored track is evaluated,
 * or the default is taken when there is none. Evaluation counts on keys sorted by frame with no
 * frame twice, which finishTrack establishes.
 */
#include "runner/param_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "runner/name_match.h"
#include "runner/runner_error.h"
#include "runner/text_util.h"

namespace curlweave::runner {
namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

ParamValue evaluateTrack(const ParamInfo& info, const ParamTrack& track, double frame) {
    // A track without keys must stop here: front() and back() below need at least one.
    if (track.keys.empty()) return defaultValueOf(info);
    // These two tests also settle a track with a single key, since any frame is at, before or
    // after it.
    if (frame <= track.keys.front().frame) return track.keys.front().value;
    if (frame >= track.keys.back().frame) return track.keys.back().value;
    // The frame now lies strictly between the first and last key, so the search ends at the last
    // key at the latest. A frame exactly on a key starts the segment after it: with keys at 0, 24
    // and 48, frame 24 gives k0 at 24 and k1 at 48.
    size_t next = 1;
    while (track.keys[next].frame <= frame) ++next;
    const ParamKey& k0 = track.keys[next - 1];
    const ParamKey& k1 = track.keys[next];
    if (track.interpolation == Interpolation::Hold || isDiscrete(info.kind)) return k0.value;
    // Distinct frames keep the divisor above zero. For 0:2.5,48:6 at frame 12, t is 0.25 and the
    // value 2.5 + 3.5 * 0.25 = 3.375.
    const double t = (frame - k0.frame) / (k1.frame - k0.frame);
    ParamValue value = k0.value;
    if (info.kind == ParamKind::Color) {
        // Alpha is blended like the other channels. Halfway from 0 to 255 is 127.5, which rounds
        // to 128.
        for (int c = 0; c < 4; ++c)
            value.color[c] = static_cast<uint8_t>(std::clamp(std::round(lerp(k0.value.color[c], k1.value.color[c], t)), 0.0, 255.0));
    } else {
        value.number = lerp(k0.value.number, k1.value.number, t);
        if (info.kind == ParamKind::IntSlider) value.number = std::round(value.number);
    }
    return value;
}

ParamTrack constantTrack(const ParamValue& value) {
    ParamTrack track;
    // The frame number is of no consequence, as a lone key holds at every frame.
    track.keys.push_back({0.0, value});
    track.interpolation = Interpolation::Hold;
    return track;
}

ParamTrack finishTrack(const ParamInfo& info, std::vector<ParamKey> keys, Interpolation interpolation) {
    if (keys.empty()) throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': no keys given");
    // Keys may be given in any order; once sorted, equal frames are neighbours, so comparing each
    // key with the one before finds every duplicate.
    std::stable_sort(keys.begin(), keys.end(), [](const ParamKey& a, const ParamKey& b) { return a.frame < b.frame; });
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].frame == keys[i - 1].frame)
            throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': two keys at frame " +
                                                         formatNumber(keys[i].frame));
    ParamTrack track;
    track.keys = std::move(keys);
    // A popup or checkbox is switched to Hold without an error, even if Linear was asked for.
    track.interpolation = isDiscrete(info.kind) ? Interpolation::Hold : interpolation;
    return track;
}

ParamTrack parseKeyList(const ParamInfo& info, const std::string& text, Interpolation interpolation) {
    std::vector<ParamKey> keys;
    size_t start = 0;
    // The <= lets an empty text, or the nothing after a trailing comma, through as an empty item,
    // which is then refused as a bad key.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Past the last item, start goes one beyond the size and ends the loop: "0:2.5,48:6" has
        // 10 characters, so start runs 0, 6, 11.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        const size_t colon = item.find(':');
        char* end = nullptr;
        const std::string frameText = trim(item.substr(0, colon));
        const double frame = colon == std::string::npos ? 0.0 : std::strtod(frameText.c_str(), &end);
        // The whole frame text must be a finite number; "4x:1" is refused, while fractions and
        // negative frames pass.
        if (colon == std::string::npos || frameText.empty() || end != frameText.c_str() + frameText.size() || !std::isfinite(frame))
            throw RunnerError(ExitStatus::Parameter, "parameter '" + info.name + "': key '" + item +
                                                         "' is not FRAME:VALUE (as in 0:2.5,48:6)");
        keys.push_back({frame, parseParamValue(info, item.substr(colon + 1))});
    }
    return finishTrack(info, std::move(keys), interpolation);
}

// The result refers into the table, which must therefore outlive it.
const ParamInfo& findSettableParam(const ParamTable& table, const std::string& rawName, NameRule rule) {
    const std::string name = trim(rawName);
    std::vector<std::string> names;
    std::vector<bool> settable;
    // Both lists follow the table entry for entry, so a matched position is also a table index.
    for (const ParamInfo& p : table) {
        names.push_back(p.name);
        settable.push_back(isSettable(p.kind));
    }
    const NameMatch match = matchName(names, name, rule, settable);
    if (match.ambiguous())
        throw RunnerError(ExitStatus::Parameter, "parameter '" + name + "' is ambiguous: it begins '" + names[match.closest] +
                                                     "' and '" + names[match.second] + "'");
    if (match.found == NameMatch::kNone)
        throw RunnerError(ExitStatus::Parameter,
                          "unknown parameter '" + name + "'" + didYouMean(names, match) +
                              (rule == NameRule::Exact ? "; a preset names parameters exactly as `curlweave params` lists them"
                                                       : "; `curlweave params` lists them"));
    const ParamInfo& found = table[match.found];
    // The name was recognised but its kind takes no value, so the message points to the option
    // that does the job.
    if (!isSettable(found.kind)) {
        std::string how = "it cannot be set by value";
        if (found.kind == ParamKind::Layer) how = "choose its layer with --collider or --interference";
        else if (found.kind == ParamKind::Button) how = "press it with --reset-at FRAMES";
        throw RunnerError(ExitStatus::Parameter, "parameter '" + found.name + "' is a " + kindName(found.kind) + ": " + how);
    }
    return found;
}

void ParamSettings::assignFromText(const ParamTable& table, const std::string& assignment, bool keyed,
                                   Interpolation interpolation) {
    // Only the first equals sign separates; later ones stay in the value.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        throw RunnerError(ExitStatus::Parameter, "'" + assignment + "': expected \"Name=" + (keyed ? "FRAME:VALUE,...\"" : "Value\""));
    const ParamInfo& info = findSettableParam(table, assignment.substr(0, eq));
    const std::string value = assignment.substr(eq + 1);
    assign(info.index, keyed ? parseKeyList(info, value, interpolation) : constantTrack(parseParamValue(info, value)));
}

// Null means never assigned. The pointer stays valid when other parameters are added.
const ParamTrack* ParamSettings::track(int index) const {
    const auto it = tracks_.find(index);
    return it == tracks_.end() ? nullptr : &it->second;
}

ParamValue ParamSettings::valueAt(const ParamInfo& info, double frame) const {
    const ParamTrack* t = track(info.index);
    return t ? evaluateTrack(info, *t, frame) : defaultValueOf(info);
}

}  // namespace curlweave::runner
