// Looks: listed from their folder with the description of their first line, found by name as
// parameters are; and every shipped look loads into the real plug-in's table and renders a
// picture of its own.

#include "runner/looks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e_support.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using test::containsText;

class LooksTest : public test::CliTest {};

// coral.json is written first, yet coal is expected at index 0: the list is ordered by name,
// whatever order the files were made in. notes.txt must be left out although it opens with a
// comment as a look does.
TEST_F(LooksTest, AFolderListsItsJsonFilesByNameWithTheirFirstLine) {
    std::ofstream(path("coral.json")) << "// Coral fill: folds.\n{ }\n";
    std::ofstream(path("coal.json")) << "{ }\n";  // no comment: no description
    std::ofstream(path("notes.txt")) << "// not a look\n";
    const std::vector<Look> looks = listLooks(dir_);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].name, "coal");
    EXPECT_EQ(looks[0].description, "");
    EXPECT_EQ(looks[1].name, "coral");
    EXPECT_EQ(looks[1].description, "Coral fill: folds.");
    EXPECT_EQ(looks[1].path, path("coral.json"));

    // Matching ignores case and accepts a beginning that fits a single look: cor fits coral, while
    // co below fits coal as well and is refused.
    EXPECT_EQ(findLook(looks, "CORAL").name, "coral");
    EXPECT_EQ(findLook(looks, "cor").name, "coral");
    struct Case {
        const char* name;
        const char* mentions;
    };
    for (const Case& c : {Case{"co", "look 'co' is ambiguous: it begins 'coal' and 'coral'"},
                          Case{"corla", "unknown look 'corla' (did you mean 'coral'?); `curlweave looks` lists them"}}) {
        try {
            findLook(looks, c.name);
            ADD_FAILURE() << c.name;
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::Parameter);
            // The whole message is compared, not a part of it, so a change of wording in
            // findLook's errors has to be made here too.
            EXPECT_EQ(std::string(e.what()), c.mentions);
        }
    }
}

#if defined(CURLWEAVE_PLUGIN_PATH) && defined(CURLWEAVE_SOURCE_DIR)

// Kept in alphabetical order, because the names from the listing are compared with it element by
// element. A new look has to be added here and also to the render loop's own list below, which
// starts with an empty name.
const std::vector<std::string> kShippedLooks = {"coral", "debug", "fine-lines", "halo", "ink-trail"};

TEST_F(LooksTest, EveryShippedLookIsListedLoadsAndRendersAPictureOfItsOwn) {
    const auto listed = run({"looks", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json looks = nlohmann::json::parse(listed.out);
    std::vector<std::string> names;
    for (const auto& look : looks) {
        names.push_back(look["name"]);
        EXPECT_FALSE(look["description"].get<std::string>().empty()) << look;
    }
    EXPECT_EQ(names, kShippedLooks);

    std::vector<std::vector<uint8_t>> pictures;
    // The empty name renders without --look, so a shipped look must differ from the default
    // picture as well as from the other looks.
    for (const std::string& name : std::vector<std::string>{"", "coral", "debug", "fine-lines", "halo", "ink-trail"}) {
        std::vector<std::string> args = {"render", "--plugin", CURLWEAVE_PLUGIN_PATH, "-q", "--size", "160x90", "-f", "1-3",
                                         "-o", path((name.empty() ? "default" : name) + "/f_#.png")};
        if (!name.empty()) args.insert(args.end(), {"--look", name});
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        pictures.push_back(readImageFile(path((name.empty() ? "default" : name) + "/f_3.png")).u8);
        // The newest picture is compared with each earlier one, so all pairs are covered by the
        // last pass: six renders give 15 comparisons. On the first pass there is nothing to
        // compare and the loop body does not run.
        for (size_t i = 0; i + 1 < pictures.size(); ++i) EXPECT_NE(pictures[i], pictures.back()) << name << " looks like another";
    }
}

TEST_F(LooksTest, ALookComesBeforePresetsAndSetsAndShowsInThePresetItMakes) {
    // The json delimiter is needed: the key ends in a parenthesis followed by a quote, which would
    // close a plain raw string early.
    std::ofstream(path("width.json")) << R"json({ "Line Width (px)": 9 })json";
    // The beginning ink is enough to pick ink-trail among the shipped looks.
    const auto r = run({"preset", "--plugin", CURLWEAVE_PLUGIN_PATH, "--look", "ink", "--preset", path("width.json"), "--set",
                        "Trail Persistence %=50"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json preset = nlohmann::json::parse(r.out);
    EXPECT_EQ(preset["Render Style"], "Accumulated Trail / 3D Ridges");  // from the look
    EXPECT_EQ(preset["Line Width (px)"], 9);                             // the file replaces the look's 6
    EXPECT_EQ(preset["Trail Persistence %"], 50);                        // --set replaces both
    const auto unknown = run({"render", "--plugin", CURLWEAVE_PLUGIN_PATH, "--look", "corla", "-o", path("o.png")});
    EXPECT_EQ(unknown.status, exitCode(ExitStatus::Parameter));
    EXPECT_EQ(unknown.err, "curlweave: error: unknown look 'corla' (did you mean 'coral'?); `curlweave looks` lists them\n");
    // The second argument gives this run an environment variable. Pointing it at a folder that was
    // not created must end in an input error, not in an empty list.
    const auto elsewhere = run({"looks"}, {{"CURLWEAVE_LOOKS_DIR", path("none")}});
    EXPECT_EQ(elsewhere.status, exitCode(ExitStatus::InputFile));
    EXPECT_TRUE(containsText(elsewhere.err, "CURLWEAVE_LOOKS_DIR='" + path("none") + "': no such folder")) << elsewhere.err;
}

// The README's examples name only looks that are shipped: a preset file by its path, a look by
// a name --look resolves.
TEST_F(LooksTest, TheReadmeNamesOnlyShippedLooks) {
    const std::string source = CURLWEAVE_SOURCE_DIR;
    const std::string readme = curlweave::test::readFile(source + "/README.md");
    const std::vector<Look> shipped = listLooks(source + "/looks");
    size_t files = 0, names = 0;
    // Both patterns take lowercase letters and hyphens only, so a placeholder in capitals after
    // --look is not counted as a name.
    const std::regex file(R"(looks/([a-z-]+)\.json)"), look(R"(--look ([a-z-]+))");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), file); it != std::sregex_iterator(); ++it, ++files)
        EXPECT_TRUE(std::filesystem::exists(source + "/looks/" + (*it)[1].str() + ".json")) << (*it)[0];
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), look); it != std::sregex_iterator(); ++it, ++names)
        EXPECT_NO_THROW(findLook(shipped, (*it)[1].str())) << (*it)[0];
    // Without these minimums, a README in which the patterns match nothing would pass with no name
    // checked.
    EXPECT_GE(files, 1u);
    EXPECT_GE(names, 3u);
}

#endif

}  // namespace
}  // namespace curlweave::runner
