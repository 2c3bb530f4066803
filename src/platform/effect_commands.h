/* Command numbers of the effect-SDK interface shared by the plug-in and every host.
 * Plain C so that hosts in any language can include it; each constant is defined once. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_COMMANDS_H
#define CURLWEAVE_PLATFORM_EFFECT_COMMANDS_H

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_GPU_DEVICE_SETUP = 25,
    PF_Cmd_GPU_DEVICE_SETDOWN = 26,
    PF_Cmd_SMART_RENDER_GPU = 27
};

#endif
