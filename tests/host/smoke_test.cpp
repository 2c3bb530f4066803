/*
 * Checks that the message size seen from C matches C++.
 */
#include <gtest/gtest.h>

#include "platform/effect_entry.h"

extern "C" int curlweave_c_return_msg_size(void);

TEST(EffectSdkLayer, CompilesAsC) { EXPECT_EQ(curlweave_c_return_msg_size(), PF_RETURN_MSG_SIZE); }
