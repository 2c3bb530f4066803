#pragma once
// The subcommands. Each returns the exit status, throwing RunnerError for user errors.

#include <string>

#include "runner/render_options.h"

namespace curlweave::runner {

int runRender(const RenderOptions& options);
int runParams(const RenderOptions& options, bool json);
int runLooks(bool json);
int runPreset(const RenderOptions& options, const std::string& outputPath);

}  // namespace curlweave::runner
