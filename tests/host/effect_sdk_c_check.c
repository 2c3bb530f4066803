/* The effect-SDK interface is plain C: this file compiles it as C and checks the fixed
 * records' layout, which hosts in any language rely on. */
#include <stddef.h>

#include "platform/effect_entry.h"

PF_STATIC_ASSERT(sizeof(PF_LRect) == 16, "PF_LRect");
PF_STATIC_ASSERT(offsetof(PF_LRect, bottom) == 12, "PF_LRect.bottom");
PF_STATIC_ASSERT(sizeof(PF_Pixel) == 4 && offsetof(PF_Pixel, blue) == 3, "PF_Pixel");
PF_STATIC_ASSERT(sizeof(PF_UserChangedParamExtra) == 4, "PF_UserChangedParamExtra");
PF_STATIC_ASSERT(sizeof(((PF_OutData*)0)->return_msg) == PF_RETURN_MSG_SIZE, "return_msg");

/* Called from a C++ test so that the linker keeps this unit. */
int curlweave_c_return_msg_size(void) {
    PF_OutData out;
    return (int)sizeof out.return_msg;
}
