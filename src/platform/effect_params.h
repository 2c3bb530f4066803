/* Parameter definitions: what the plug-in registers with add_param and what the host hands
 * back from checkout_param. One definition per parameter, its kind-specific values in `u`. */
#ifndef CURLWEAVE_PLATFORM_EFFECT_PARAMS_H
#define CURLWEAVE_PLATFORM_EFFECT_PARAMS_H

#include "platform/effect_types.h"

typedef int32_t PF_ParamType;
enum {
    PF_Param_RESERVED = 0, /* a cleared definition: no kind yet */
    PF_Param_LAYER = 1,
    PF_Param_SLIDER = 2,       /* integer slider */
    PF_Param_FLOAT_SLIDER = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POPUP = 6,
    PF_Param_BUTTON = 7,
    PF_Param_GROUP_START = 8,
    PF_Param_GROUP_END = 9
};

/* flags of a definition. */
enum {
    PF_ParamFlag_NONE = 0,
    PF_ParamFlag_SUPERVISE = 0x1 /* changes are reported with PF_Cmd_USER_CHANGED_PARAM */
};

/* Default of a layer parameter. */
enum {
    PF_LayerDefault_NONE = 0,   /* no layer chosen */
    PF_LayerDefault_MYSELF = -1 /* the layer the effect is applied to */
};

typedef struct PF_LayerParamDef {
    int32_t default_layer; /* PF_LayerDefault_* */
} PF_LayerParamDef;

typedef struct PF_PopupDef {
    int32_t value;         /* 1-based item number */
    int32_t default_value; /* 1-based item number */
    int32_t num_choices;
    const char* names;     /* the items in order, separated by '|'; static text of the plug-in,
                              the host copies what it keeps */
} PF_PopupDef;

typedef struct PF_FloatSliderDef {
    double value;
    double default_value;
    double valid_min;  /* range accepted when typed */
    double valid_max;
    double slider_min; /* range of the slider */
    double slider_max;
    int32_t precision;     /* decimal places shown */
    uint32_t display_flags; /* 0: the plain number */
} PF_FloatSliderDef;

typedef struct PF_SliderDef {
    int32_t value;
    int32_t default_value;
    int32_t valid_min;
    int32_t valid_max;
    int32_t slider_min;
    int32_t slider_max;
} PF_SliderDef;

typedef struct PF_CheckBoxDef {
    int32_t value; /* 0 off, 1 on */
    int32_t default_value;
    const char* label; /* text beside the box */
} PF_CheckBoxDef;

typedef struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel default_value;
} PF_ColorDef;

typedef struct PF_ButtonDef {
    const char* label; /* text on the button */
} PF_ButtonDef;

typedef struct PF_ParamDef {
    int32_t id;                     /* stable identifier the host stores in projects */
    PF_ParamType param_type;
    char name[PF_PARAM_NAME_SIZE];  /* display name, zero-terminated */
    int32_t flags;                  /* PF_ParamFlag_* */
    int32_t ui_flags;               /* host-defined user-interface flags */
    union {
        PF_LayerParamDef ld;
        PF_PopupDef pd;
        PF_FloatSliderDef fs_d;
        PF_SliderDef sd;
        PF_CheckBoxDef bd;
        PF_ColorDef cd;
        PF_ButtonDef button_d;
    } u;
} PF_ParamDef;

typedef PF_ParamDef* PF_ParamList; /* element i of the list passed to EffectMain: parameter i */

#endif
