// The plug-in's entry point: dispatch on the host's command, and the catch-all that keeps every
// exception inside the plug-in. Also the three global commands.

#include <exception>

#include "host/effect_handlers.h"
#include "host/plugin_instance_manager.h"
#include "log/curlweave_logger.h"

namespace curlweave {
namespace {

constexpr uint32_t kMajorVersion = 1;
constexpr uint32_t kMinorVersion = 0;
// The host's packed version number: 1.0, development stage, build 1.
constexpr uint32_t kPackedVersion = 0x80001;

constexpr uint32_t kOutFlags =
    PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_PIX_INDEPENDENT | PF_OutFlag_DEEP_COLOR_AWARE;
constexpr uint32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
// Pins both sums at compile time, so adding or dropping a flag above stops the build until this
// line is changed as well.
static_assert(kOutFlags == 0x2000406u && kOutFlags2 == 0x8001400u, "flags the host relies on");

// The two %d take ints, which is why About casts the unsigned version numbers; with 1 and 0 the
// first line reads Curlweave v1.0.
constexpr const char* kAboutFormat =
    "Curlweave v%d.%d\n"
    "Differential growth: lines that fold inside or around a collider layer's alpha.";

// What extra points to depends on the command, so each cast here must match its case. A handler's
// error code passes through unchanged, and a null extra is passed on as null.
PF_Err dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT: return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out_data);
        case PF_Cmd_GLOBAL_SETDOWN: return GlobalSetdown();
        case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in_data, out_data);
        case PF_Cmd_SEQUENCE_SETUP: return SequenceSetup(in_data, out_data);
        case PF_Cmd_SEQUENCE_RESETUP: return SequenceResetup(in_data, out_data);
        case PF_Cmd_SEQUENCE_FLATTEN: return SequenceFlatten(in_data, out_data);
        case PF_Cmd_SEQUENCE_SETDOWN: return SequenceSetdown(in_data, out_data);
        case PF_Cmd_USER_CHANGED_PARAM:
            return UserChangedParam(in_data, out_data, static_cast<const PF_UserChangedParamExtra*>(extra));
        case PF_Cmd_SMART_PRE_RENDER: return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER: return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
        default: return PF_Err_NONE;  // commands we do not serve: nothing to do, nothing logged
    }
}

}  // namespace

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    CURLWEAVE_LOG_AS(INFO, "About", "About invoked");
    // Without the host's sprintf callback the message stays unwritten, and About still returns
    // success.
    if (in_data != nullptr && out_data != nullptr && in_data->utils != nullptr && in_data->utils->sprintf != nullptr) {
        in_data->utils->sprintf(out_data->return_msg, sizeof out_data->return_msg, kAboutFormat,
                                static_cast<int>(kMajorVersion), static_cast<int>(kMinorVersion));
    }
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out_data) {
    // The version and flags have nowhere to go without the output record, so this is reported as
    // an error instead of being skipped as in About.
    if (out_data == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    out_data->my_version = kPackedVersion;
    out_data->out_flags = kOutFlags;
    out_data->out_flags2 = kOutFlags2;
    CURLWEAVE_LOG_AS(INFO, "GlobalSetup", "GlobalSetup completed: version=0x%x out_flags=0x%x out_flags2=0x%x",
                     out_data->my_version, out_data->out_flags, out_data->out_flags2);
    return PF_Err_NONE;
}

PF_Err GlobalSetdown() {
    // Logged before the clearing, so the line is there even if clearAll throws, which EffectMain
    // then turns into an error code.
    CURLWEAVE_LOG_AS(INFO, "GlobalSetdown", "GlobalSetdown invoked");
    PluginInstanceManager::instance().clearAll();
    return PF_Err_NONE;
}

}  // namespace curlweave

// C linkage keeps the symbol unmangled for a lookup by name. The parameter list and the output
// layer stay unnamed because dispatch does not take them.
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamList[], PF_LayerDef*,
                             void* extra) {
    using curlweave::CurlweaveLogger;
    // Nothing may propagate into the host: not even a failure while reporting a failure.
    try {
        return curlweave::dispatch(cmd, in_data, out_data, extra);
    } catch (const std::exception& e) {
        // Logging can throw as well, and an exception leaving a catch block is not caught by the
        // catch (...) beside it, so the report needs a try of its own.
        try {
            CURLWEAVE_LOG_AS(ERROR, "EffectMain", "EffectMain exception on cmd=%s (%d): %s",
                             CurlweaveLogger::cmdSelectorName(cmd), cmd, e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            CURLWEAVE_LOG_AS(ERROR, "EffectMain", "EffectMain unknown exception on cmd=%s (%d)",
                             CurlweaveLogger::cmdSelectorName(cmd), cmd);
        } catch (...) {
        }
    }
    // Reached only after an exception; a handler's own error code has already left through the
    // return in the try block.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
