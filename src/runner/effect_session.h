#pragma once
// One effect instance driven through the in-process host (inprocess::EffectHost and
// inprocess::HostedInstance) in a compositing host's command order: global set-up and the
// parameter set-up on construction, then sequence set-up, frames, parameter changes, and
// sequence and global set-down on destruction. Plug-in error codes become RunnerErrors.

#include <cstdint>
#include <memory>
#include <string>

#include "inprocess_host/effect_host.h"
#include "inprocess_host/hosted_instance.h"
#include "runner/param_info.h"
#include "runner/param_settings.h"

namespace curlweave::runner {

class EffectSession {
public:
    // Global set-up and parameter set-up; width × height is the input layer's size. threads: the
    // host's worker threads (<= 0: every core).
    EffectSession(PF_EffectMainFunc entry, int32_t width, int32_t height, PF_PixelFormat format, int threads = 0);
    ~EffectSession();
    EffectSession(const EffectSession&) = delete;
    EffectSession& operator=(const EffectSession&) = delete;

    // The parameters exactly as the plug-in registered them (indices 1 .. count - 1).
    const ParamTable& params() const { return table_; }
    inprocess::HostedInstance& instance() { return *instance_; }
    // The threads lent to the effect, which the renderer's own parallel work shares.
    inprocess::WorkerThreads& threads() { return host_.threads(); }
    // The index of the parameter with this display name; throws RunnerError (PluginLoad) when
    // the plug-in registered none (it is then not the effect this renderer drives).
    int32_t paramIndex(const std::string& name) const;

    void startSequence();  // sequence set-up

    // Parameters without keys are set once, for every time; keyed ones get their value at a
    // frame's time just before it renders (held from that time on, so the checkouts at the
    // frame's time see it). So nothing is stored per frame that is not rendered.
    void applyConstantSettings(const ParamSettings& settings);
    void applyKeyedSettingsAt(const ParamSettings& settings, double frame, int32_t time);

    // The parameters that differ from their defaults, as a checkout at time hands them to the
    // plug-in: "Name=value, ..." (--verbose).
    std::string describeChangedParams(int32_t time);

    // Presses a button parameter (the user-changed-param command) at a host time.
    void pressButton(int32_t index, int32_t time, int frame);

    // Pre-render and render; throws RunnerError (PluginError) naming the frame and command.
    inprocess::FrameResult render(int32_t time, int frame);

private:
    void check(PF_Err err, const std::string& what, const std::string& message) const;

    inprocess::EffectHost host_;
    std::unique_ptr<inprocess::HostedInstance> instance_;
    ParamTable table_;
    bool sequenceStarted_ = false;
};

// ParamInfo from one registered definition.
ParamInfo paramInfoFromDefinition(int index, const PF_ParamDef& def);

}  // namespace curlweave::runner
