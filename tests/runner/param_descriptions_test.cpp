// The parameter descriptions against the table the real plug-in registers: every parameter
// has one line, and no line is left over from a name the plug-in no longer has.

#include "runner/param_descriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

#ifdef CURLWEAVE_SOURCE_DIR
// The README's parameter table says what `curlweave params` says: a row per parameter (a bold one
// per group) with its description.
TEST(ParamDescriptions, TheReadmeTableHasARowForEachWithItsDescription) {
    std::ifstream in(std::string(CURLWEAVE_SOURCE_DIR) + "/README.md");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("| ", 0) == 0) rows.push_back(line);
    for (const auto& [name, description] : paramDescriptions()) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&, &name = name](const std::string& r) {
            return r.rfind("| " + name + " |", 0) == 0 || r.rfind("| **" + name + "** |", 0) == 0;
        });
        ASSERT_NE(row, rows.end()) << "no README row for '" << name << "'";
        EXPECT_NE(row->find("| " + description + " |"), std::string::npos) << *row;
    }
}
#endif

}  // namespace
}  // namespace curlweave::runner

#endif
