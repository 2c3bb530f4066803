#pragma once
// The values the user gives the plug-in's parameters, constant or keyed over frames, gathered
// from preset files and the command line (each later assignment replaces an earlier one for
// the same parameter). Unassigned parameters keep the defaults of the plug-in's params set-up.

#include <map>
#include <string>
#include <vector>

#include "runner/name_match.h"
#include "runner/param_info.h"
#include "runner/param_value.h"

namespace curlweave::runner {

enum class Interpolation { Linear, Hold };

struct ParamKey {
    double frame = 0.0;
    ParamValue value;
};

// Keys sorted by frame, distinct frames. One key is a constant.
struct ParamTrack {
    std::vector<ParamKey> keys;
    Interpolation interpolation = Interpolation::Linear;
};

// Before the first key the first value holds, after the last the last. Linear interpolation
// rounds integer sliders and colour bytes to nearest; discrete kinds always hold.
ParamValue evaluateTrack(const ParamInfo& info, const ParamTrack& track, double frame);

ParamTrack constantTrack(const ParamValue& value);
// "0:2.5,48:6" (frame:value pairs); popups and checkboxes hold whatever is asked. Throws
// RunnerError (Parameter) naming the parameter.
ParamTrack parseKeyList(const ParamInfo& info, const std::string& text, Interpolation interpolation);
// Sorts keys, rejects two keys on one frame and linear keys on a discrete kind.
ParamTrack finishTrack(const ParamInfo& info, std::vector<ParamKey> keys, Interpolation interpolation);

// By display name: exact, then (Lenient) case-insensitive, then a unique case-insensitive prefix.
// Throws RunnerError (Parameter) "unknown parameter ..." with the closest name as a hint, or for
// an ambiguous prefix, or for a kind that cannot be set by value.
const ParamInfo& findSettableParam(const ParamTable& table, const std::string& name, NameRule rule = NameRule::Lenient);

class ParamSettings {
public:
    void assign(int index, ParamTrack track) { tracks_[index] = std::move(track); }
    // "Name=value", "Name=f:v,f:v" with interpolation for keys (keyed = true).
    void assignFromText(const ParamTable& table, const std::string& assignment, bool keyed, Interpolation interpolation);

    bool has(int index) const { return tracks_.count(index) != 0; }
    const ParamTrack* track(int index) const;
    // The value at a frame: the assigned track, or the parameter's default.
    ParamValue valueAt(const ParamInfo& info, double frame) const;
    const std::map<int, ParamTrack>& tracks() const { return tracks_; }

private:
    std::map<int, ParamTrack> tracks_;
};

}  // namespace curlweave::runner
