#include "runner/commands.h"

#include "runner/runner_error.h"

namespace curlweave::runner {

// The plug-in host arrives with the in-process host library; until then every command that
// needs the plug-in says so.
int runRender(const RenderOptions&) { throw RunnerError(ExitStatus::PluginLoad, "the plug-in host is not built yet"); }
int runParams(const RenderOptions&, bool) { throw RunnerError(ExitStatus::PluginLoad, "the plug-in host is not built yet"); }
int runPreset(const RenderOptions&, const std::string&) {
    throw RunnerError(ExitStatus::PluginLoad, "the plug-in host is not built yet");
}

}  // namespace curlweave::runner
