/*
 * Writes the command line's looks, presets and assignments into one ParamSettings in three steps,
 * whose order decides which value is left standing.
 */
#include "runner/parameter_options.h"

#include "runner/looks.h"
#include "runner/preset_file.h"

namespace curlweave::runner {

void applyParameterOptions(const RenderOptions& options, const ParamTable& table, ParamSettings& settings) {
    if (!options.looks.empty()) {
        const std::vector<Look> looks = listLooks(looksFolder());
        for (const std::string& name : options.looks) applyPresetFile(findLook(looks, name).path, table, settings);
    }
    for (const std::string& preset : options.presets) applyPresetFile(preset, table, settings);
    // Key and Hold both pass true as the third argument; only Hold asks for Interpolation::Hold.
    for (const Assignment& a : options.assignments)
        settings.assignFromText(table, a.text, a.kind != Assignment::Kind::Set,
                                a.kind == Assignment::Kind::Hold ? Interpolation::Hold : Interpolation::Linear);
}

}  // namespace curlweave::runner
