// The parameter descriptions against the table the real plug-in registers: every parameter
// has one line, and no line is left over from a name the plug-in no longer has.

#include "runner/param_descriptions.h"

#include <gtest/gtest.h>

#include <set>

#include "runner/effect_session.h"
#include "runner/plugin_library.h"

#ifdef CURLWEAVE_PLUGIN_PATH

namespace curlweave::runner {
namespace {

ParamTable registeredTable() {
    const PluginLibrary plugin(CURLWEAVE_PLUGIN_PATH);
    const EffectSession session(plugin.entry(), 16, 16, PF_PixelFormat_ARGB32, 1);
    return session.params();
}

TEST(ParamDescriptions, EveryRegisteredParameterHasOneLineAndEveryLineAParameter) {
    const ParamTable table = registeredTable();
    std::set<std::string> registered;
    for (const ParamInfo& p : table) {
        if (p.kind == ParamKind::GroupEnd) continue;  // nameless
        registered.insert(p.name);
        const std::string d = paramDescription(p.name);
        EXPECT_FALSE(d.empty()) << "no description for '" << p.name << "'";
        EXPECT_EQ(d.find('\n'), std::string::npos) << p.name;
        EXPECT_EQ(d.back(), '.') << p.name;
    }
    EXPECT_EQ(registered.size(), 49u);  // 45 controls and 4 groups
    std::vector<std::string> order;
    for (const auto& [name, description] : paramDescriptions()) {
        EXPECT_TRUE(registered.count(name)) << "'" << name << "' is described but not registered";
        order.push_back(name);
    }
    // In the plug-in's order, so the README's table reads as `curlweave params` does.
    std::vector<std::string> registeredOrder;
    for (const ParamInfo& p : table)
        if (p.kind != ParamKind::GroupEnd) registeredOrder.push_back(p.name);
    EXPECT_EQ(order, registeredOrder);
}

}  // namespace
}  // namespace curlweave::runner

#endif
