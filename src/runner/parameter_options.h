#pragma once
// What the command line says about the parameters, applied in its order of precedence: looks
// first, then preset files, then --set, --key and --hold in command-line order (each later one
// replacing an earlier one for the same parameter).

#include "runner/param_info.h"
#include "runner/param_settings.h"
#include "runner/render_options.h"

namespace curlweave::runner {

void applyParameterOptions(const RenderOptions& options, const ParamTable& table, ParamSettings& settings);

}  // namespace curlweave::runner
