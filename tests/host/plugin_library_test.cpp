// The built shared library: it loads, and its one symbol is the entry point the host drives.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "inprocess_host/effect_host.h"
#include "platform/effect_entry.h"

namespace curlweave::test {
namespace {

TEST(PluginLibrary, LoadsAndAnswersThroughItsEntryPoint) {
    void* library = dlopen(CURLWEAVE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<PF_EffectMainFunc>(dlsym(library, PF_EFFECT_MAIN_SYMBOL));
    ASSERT_NE(entry, nullptr) << dlerror();
    EXPECT_NE(entry, &EffectMain);  // the library's own copy, not the one linked into the tests
    EXPECT_EQ(dlsym(library, "DisposePreRenderData"), nullptr);
    // Only commands the effect ignores: they log nothing, so the library's own logger (on the
    // user's log paths) is never started from a test.
    inprocess::EffectHost host(entry);
    EXPECT_EQ(host.send(PF_Cmd_DO_DIALOG).err, PF_Err_NONE);
    EXPECT_EQ(host.send(PF_Cmd_RENDER).err, PF_Err_NONE);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace curlweave::test
