/*
 * Drives one effect through its life in the host and turns its error codes into exceptions.
 * Construction runs the set-up commands and copies the registered parameters into a table, which
 * later calls walk to match settings with parameter indices. Settings reach the plug-in in two
 * passes: single-key tracks once, tracks with several keys before each frame. The sequence must be
 * started separately, and the destructor undoes only what was begun.
 */
#include "runner/effect_session.h"

#include <cstring>

#include "runner/runner_error.h"

namespace curlweave::runner {

// Copies a definition into the renderer's own form, reading only the union member that matches the
// parameter type. Kinds without a value, such as layers, buttons and groups, record just their
// kind and name.
ParamInfo paramInfoFromDefinition(int index, const PF_ParamDef& def) {
    ParamInfo info;
    info.index = index;
    // The bounded length copes with a name that fills the whole array and so has no terminating
    // zero.
    info.name.assign(def.name, strnlen(def.name, sizeof def.name));
    switch (def.param_type) {
        case PF_Param_LAYER: info.kind = ParamKind::Layer; break;
        case PF_Param_POPUP: {
            info.kind = ParamKind::Popup;
            info.defaultValue = def.u.pd.default_value;
            const std::string names = def.u.pd.names ? def.u.pd.names : "";
            size_t start = 0;
            // Splits the choices at each bar, so "Off|Low|High" with three choices gives three
            // items. The loop stops at whichever ends first, the declared count or the string, so
            // the list can be shorter than the count.
            for (int i = 0; i < def.u.pd.num_choices; ++i) {
                const size_t bar = names.find('|', start);
                info.popupItems.push_back(names.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
            break;
        }
        case PF_Param_FLOAT_SLIDER:
            info.kind = ParamKind::FloatSlider;
            info.defaultValue = def.u.fs_d.default_value;
            info.validMin = def.u.fs_d.valid_min;
            info.validMax = def.u.fs_d.valid_max;
            info.sliderMin = def.u.fs_d.slider_min;
            info.sliderMax = def.u.fs_d.slider_max;
            info.precision = def.u.fs_d.precision;
            break;
        case PF_Param_SLIDER:
            info.kind = ParamKind::IntSlider;
            info.defaultValue = def.u.sd.default_value;
            info.validMin = def.u.sd.valid_min;
            info.validMax = def.u.sd.valid_max;
            info.sliderMin = def.u.sd.slider_min;
            info.sliderMax = def.u.sd.slider_max;
            break;
        case PF_Param_CHECKBOX:
            info.kind = ParamKind::Checkbox;
            info.defaultValue = def.u.bd.default_value != 0 ? 1.0 : 0.0;
            break;
        case PF_Param_COLOR: {
            info.kind = ParamKind::Color;
            const PF_Pixel& c = def.u.cd.default_value;
            info.defaultColor = {c.red, c.green, c.blue, c.alpha};
            break;
        }
        case PF_Param_BUTTON: info.kind = ParamKind::Button; break;
        case PF_Param_GROUP_START: info.kind = ParamKind::GroupStart; break;
        case PF_Param_GROUP_END: info.kind = ParamKind::GroupEnd; break;
        default: info.kind = ParamKind::Other; break;
    }
    return info;
}

// The text in what follows the error number directly, so callers pass a phrase such as "in global
// set-up". The plug-in's own message is appended only when there is one.
void EffectSession::check(PF_Err err, const std::string& what, const std::string& message) const {
    if (err == PF_Err_NONE) return;
    throw RunnerError(ExitStatus::PluginError, "the plug-in returned error " + std::to_string(err) + " " + what +
                                                   (message.empty() ? std::string() : ": " + message));
}

// The order matters: global set-up must succeed before the instance is made, and parameter set-up
// must have run before there are definitions to read.
EffectSession::EffectSession(PF_EffectMainFunc entry, int32_t width, int32_t height, PF_PixelFormat format, int threads)
    : host_(entry, threads) {
    const inprocess::CommandResult setup = host_.globalSetup();
    check(setup.err, "in global set-up", setup.message());
    instance_ = std::make_unique<inprocess::HostedInstance>(host_, width, height, format);
    const inprocess::CommandResult params = instance_->paramsSetup();
    check(params.err, "in parameter set-up", params.message());
    // Starts at 1 because index 0 is the effect's input layer. An index without a definition is
    // skipped, so a position in the table need not equal the parameter's index; use info.index,
    // never the table position.
    for (int32_t i = 1; i < instance_->params().count(); ++i) {
        if (const auto def = instance_->params().definition(i)) table_.push_back(paramInfoFromDefinition(i, *def));
    }
}

// Tears down in the reverse of the set-up order: sequence, instance, then the global state the
// instance was built on.
EffectSession::~EffectSession() {
    // Set-down errors are not worth failing a finished render for.
    if (sequenceStarted_) instance_->sequenceSetdown();
    instance_.reset();
    host_.globalSetdown();
}

// Compares display names exactly, case included, and the first match wins if two parameters share
// a name.
int32_t EffectSession::paramIndex(const std::string& name) const {
    for (const ParamInfo& info : table_)
        if (info.name == name) return info.index;
    throw RunnerError(ExitStatus::PluginLoad, "the plug-in registers no parameter '" + name + "'");
}

void EffectSession::startSequence() {
    const inprocess::CommandResult result = instance_->sequenceSetup();
    check(result.err, "in sequence set-up", result.message());
    // Set only after the check, so a failed sequence set-up is not followed by a sequence set-down
    // in the destructor.
    sequenceStarted_ = true;
}

namespace {

// PF_Pixel stores alpha first while ParamValue holds red, green, blue, alpha, hence the index
// order 3, 0, 1, 2.
PF_Pixel pixelOf(const ParamValue& value) { return PF_Pixel{value.color[3], value.color[0], value.color[1], value.color[2]}; }

}  // namespace

void EffectSession::applyConstantSettings(const ParamSettings& settings) {
    for (const ParamInfo& info : table_) {
        const ParamTrack* track = settings.track(info.index);
        // Exactly one key means a constant. Tracks with two or more keys are left to
        // applyKeyedSettingsAt, so no parameter is handled by both passes, and one without a track
        // keeps its current value.
        if (!isSettable(info.kind) || track == nullptr || track->keys.size() != 1) continue;
        const ParamValue& value = track->keys.front().value;
        if (info.kind == ParamKind::Color) instance_->params().setColor(info.index, pixelOf(value));
        else instance_->params().setValue(info.index, value.number);
    }
}

// Takes the moment twice: frame is the position on the track's keys, time is the host time the
// value is stored under. Both must refer to the same frame.
void EffectSession::applyKeyedSettingsAt(const ParamSettings& settings, double frame, int32_t time) {
    for (const ParamInfo& info : table_) {
        const ParamTrack* track = settings.track(info.index);
        if (!isSettable(info.kind) || track == nullptr || track->keys.size() < 2) continue;
        const ParamValue value = evaluateTrack(info, *track, frame);
        if (info.kind == ParamKind::Color) instance_->params().setColorAt(info.index, time, pixelOf(value));
        else instance_->params().setValueAt(info.index, time, value.number);
    }
}

std::string EffectSession::describeChangedParams(int32_t time) {
    std::string text;
    for (const ParamInfo& info : table_) {
        if (!isSettable(info.kind)) continue;
        PF_ParamDef def{};
        // Reads values back through a checkout instead of the settings, so the text shows what the
        // plug-in will receive. A parameter that can't be checked out is left out of the text.
        if (instance_->params().checkout(info.index, time, def) != PF_Err_NONE) continue;
        ParamValue value;
        switch (def.param_type) {
            case PF_Param_POPUP: value.number = def.u.pd.value; break;
            case PF_Param_FLOAT_SLIDER: value.number = def.u.fs_d.value; break;
            case PF_Param_SLIDER: value.number = def.u.sd.value; break;
            case PF_Param_CHECKBOX: value.number = def.u.bd.value != 0 ? 1.0 : 0.0; break;
            case PF_Param_COLOR: {
                const PF_Pixel& c = def.u.cd.value;
                value.color = {c.red, c.green, c.blue, c.alpha};
                break;
            }
            default: break;
        }
        // Each successful checkout is paired with a checkin, done once the value has been copied
        // out of def.
        instance_->params().checkin(def);
        const ParamValue fallback = defaultValueOf(info);
        // Numbers are compared as floats because a default that has passed through float differs
        // from the same number held as a double: 0.1 would otherwise be listed as changed.
        if (static_cast<float>(value.number) == static_cast<float>(fallback.number) && value.color == fallback.color) continue;
        text += (text.empty() ? "" : ", ") + info.name + "=" + formatParamValue(info, value);
    }
    return text.empty() ? "all parameters at their defaults" : text;
}

// The frame number serves only the error text; the plug-in is given the host time.
void EffectSession::pressButton(int32_t index, int32_t time, int frame) {
    const inprocess::CommandResult result = instance_->userChangedParam(index, time);
    check(result.err, "pressing parameter " + std::to_string(index) + " before frame " + std::to_string(frame), result.message());
}

inprocess::FrameResult EffectSession::render(int32_t time, int frame) {
    inprocess::FrameResult result = instance_->renderFrame(time);
    // Pre-render is checked first, so when both steps report an error the earlier one is named.
    check(result.preRenderErr, "in smart pre-render of frame " + std::to_string(frame), result.message);
    check(result.renderErr, "in smart render of frame " + std::to_string(frame), result.message);
    return result;
}

}  // namespace curlweave::runner
