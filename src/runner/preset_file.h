#pragma once
// Preset files: one JSON object whose keys are parameter display names, exactly as `curlweave
// preset` writes them (no prefixes, case counts: a file is read many times after it is written,
// so a near miss is an error naming the closest name, never a guess). Values: numbers for
// sliders, item text exactly (or number) for popups, true/false for checkboxes, "#RRGGBB" for
// colours, or keyframes:
//   "Line Width (px)": { "interpolation": "linear", "keys": [[0, 2.5], [48, 6]] }
// Comments (// and /* */) are allowed.

#include <string>

#include "runner/param_info.h"
#include "runner/param_settings.h"

namespace curlweave::runner {

// Assigns every entry of the file (later entries, and later files, replace earlier ones).
// Throws RunnerError: InputFile for a missing file, Parameter for bad JSON or values, each
// message naming the file.
void applyPresetFile(const std::string& path, const ParamTable& table, ParamSettings& settings);
void applyPresetText(const std::string& text, const std::string& name, const ParamTable& table, ParamSettings& settings);

// Every settable parameter in table order at its value at frame (settings may be null for the
// defaults); keyed parameters are written with their keys.
std::string presetText(const ParamTable& table, const ParamSettings* settings);

}  // namespace curlweave::runner
