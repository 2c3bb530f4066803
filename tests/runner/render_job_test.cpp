// End to end through the real executable with the probe effect: parameters and keyframes as
// the plug-in checks them out, Reset Simulation presses, every error with its message and exit
// status, the overwrite rule, progress output, video output and Ctrl-C.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

using test::containsText;

// Drives the built executable on tiny PNGs in the test's own folder and judges each run by its
// exit status, its two output streams and the files it leaves. A test builds its arguments, has
// probe() put the command and plug-in in front, passes them to the base fixture's run(), then
// reads images or text back. Parameter values are read from --verbose text through paramsLine();
// presses and frame order are read from pixel bytes. Runs within a test share the folder, so a
// later run either writes to new names or passes -y. The error table relies on the same folder
// outliving all its cases.
class RenderJobTest : public test::CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // The 8 × 6 size comes back later: the progress summary is expected to say 8x6, and a
        // width of 8 is taken as proof that an output is a real rendered frame.
        writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
        // The sequence has frames 1 to 3 and no others. The error table needs both ends: a range
        // of 1-5 must report frames 4-5 as lacking, and a shot start of 0 must report frame 0.
        // Adding a file here would break those cases.
        for (int f = 1; f <= 3; ++f) writeImageFile(path(test::numbered("seq_", f, ".png")), test::blockImage8(8, 6, f));
    }
    std::vector<std::string> probe(std::vector<std::string> args) {
        // The subcommand has to come first, so these go in front of the caller's arguments. Cases
        // that load some other plug-in write out the whole list themselves instead of calling
        // this.
        args.insert(args.begin(), {"render", "--plugin", CURLWEAVE_PROBE_PLUGIN});
        return args;
    }
    // Lines of --verbose output that list the parameters of a frame.
    static std::string paramsLine(const std::string& err, int frame) {
        // The colon and space close the number, so frame 1 does not match a line about frame 10,
        // nor the progress line "frame 1 done".
        const std::string key = "curlweave: frame " + std::to_string(frame) + ": ";
        size_t at = 0;
        // One frame can have several lines with this prefix, so the search goes on until one looks
        // like a parameter list: it has an equals sign or speaks of defaults.
        while ((at = err.find(key, at)) != std::string::npos) {
            const size_t end = err.find('\n', at);
            // Takes the text between the prefix and the line's end. If the last line has no
            // newline, end is npos: the length is then huge, substr cuts it to what is left, and
            // the next find from npos ends the loop.
            const std::string line = err.substr(at + key.size(), end - at - key.size());
            if (line.find('=') != std::string::npos || line.find("defaults") != std::string::npos) return line;
            at = end;
        }
        // An empty string means no such line was found, so the caller's EXPECT_EQ fails and shows
        // the wanted text.
        return "";
    }
};

TEST_F(RenderJobTest, PresetsThenSetsAndKeysReachThePluginAtEachFramesTime) {
    // The Fail At Frame values in this test stay far above the rendered frames 1 to 3. A value
    // equal to a frame makes the probe fail there, as the error table does on purpose with 2.
    std::ofstream(path("a.json")) << R"({ "Show": "Collider", "Fail At Frame": 90 })";
    std::ofstream(path("b.json")) << R"({ "Fail At Frame": { "interpolation": "linear", "keys": [[1, 100], [3, 300]] } })";
    const auto r = run(probe({"-s", path("src.png"), "-f", "1-3", "-o", path("o_#.png"), "-v", "--preset", path("a.json"),
                              "--preset", path("b.json"), "--set", "Show=Input", "--key", "Show=1:Collider,3:Presses"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // b.json replaces a.json's constant; the later --key replaces --set; popups hold between keys.
    EXPECT_EQ(paramsLine(r.err, 1), "Show=Collider, Fail At Frame=100");
    // Frame 2 is halfway between the keys at 1 and 3, so the linear value is 100 + (300 - 100) / 2
    // = 200, while Show keeps the item of its key at frame 1.
    EXPECT_EQ(paramsLine(r.err, 2), "Show=Collider, Fail At Frame=200");
    EXPECT_EQ(paramsLine(r.err, 3), "Show=Presses, Fail At Frame=300");
}

TEST_F(RenderJobTest, HoldKeysStepAndASetAfterThemWins) {
    auto r = run(probe({"-s", path("src.png"), "-f", "1-4", "-o", path("o_#.png"), "-v", "--hold", "Fail At Frame=1:10,3:30"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // A held key keeps its value up to the next one: 10 at frame 2, where linear keys would give
    // 20.
    EXPECT_EQ(paramsLine(r.err, 2), "Fail At Frame=10");
    // Frame 4 lies past the last key, whose value of 30 stays in force.
    EXPECT_EQ(paramsLine(r.err, 4), "Fail At Frame=30");
    // The first run left o_1.png and o_2.png behind, so this one needs -y to get past the
    // overwrite rule.
    r = run(probe({"-s", path("src.png"), "-f", "1-2", "-y", "-o", path("o_#.png"), "-v", "--hold", "Fail At Frame=1:10,3:30",
                   "--set", "Fail At Frame=0"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The --set comes after --hold and removes its keys altogether. Its 0 is the parameter's
    // default, so the verbose line has no value to list.
    EXPECT_EQ(paramsLine(r.err, 2), "all parameters at their defaults");
}

TEST_F(RenderJobTest, ResetSimulationIsPressedJustBeforeTheGivenFrames) {
    // With Show=Presses the probe paints the number of presses so far into the image, 10 per press
    // in the first byte. Presses before frames 2 and 4 therefore give 0, 10, 10, 20.
    const auto r = run(probe({"-s", path("src.png"), "-f", "1-4", "--set", "Show=Presses", "--reset-at", "2,4", "-o", path("p_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readImageFile(path("p_1.png")).u8[0], 0);
    EXPECT_EQ(readImageFile(path("p_2.png")).u8[0], 10);
    // Frame 3 has no press of its own: the count carries over from frame 2 and does not rise
    // again.
    EXPECT_EQ(readImageFile(path("p_3.png")).u8[0], 10);
    EXPECT_EQ(readImageFile(path("p_4.png")).u8[0], 20);
}

TEST_F(RenderJobTest, ErrorsAreOneLineNamingTheCulpritWithTheirOwnStatus) {
    // Serves twice: as a source that is not a PNG, and as a plug-in file that exists but cannot be
    // loaded.
    std::ofstream(path("junk.png")) << "junk";
    std::ofstream(path("bad.json")) << "{ \"Show\": ";
    // A plain file where the cases below want a folder. Paths such as a_file/o.png can then never
    // be created, whatever rights the user running the tests has.
    std::ofstream(path("a_file")) << "x";
    struct Case {
        std::vector<std::string> args;
        ExitStatus status;
        // A piece of the message, not the whole of it, so wording around the piece can change
        // without touching the table.
        std::string mentions;
    };
    const std::string probePlugin = CURLWEAVE_PROBE_PLUGIN;
    // Order matters, because the cases share a folder. The Fail At Frame=2 case leaves o1.png
    // behind, and no case after it passes -y together with o#.png. The later case with frames
    // 1-3,5 must still report the short collider and not the existing output, which pins the order
    // of those two checks.
    const std::vector<Case> cases = {
        {probe({"-s", path("missing.png"), "-o", path("o.png")}), ExitStatus::InputFile, "'" + path("missing.png") + "': no such file"},
        {probe({"-s", path("junk.png"), "-o", path("o.png")}), ExitStatus::InputFile, "'" + path("junk.png") + "': not a readable PNG"},
        {probe({"-s", path("src.bmp"), "-o", path("o.png")}), ExitStatus::InputFile, "unsupported image type"},
        {probe({"-s", path("seq_%d.png"), "-f", "1-5", "-o", path("o#.png")}), ExitStatus::InputFile,
         "the source '" + path("seq_%d.png") + "' is shorter than the frame range: no frames 4-5 ('" + path("seq_4.png") +
             "': no such file); --missing hold"},
        {probe({"-s", path("src.png"), "-c", path("seq_#.png"), "-f", "2-4", "-o", path("o#.png")}), ExitStatus::InputFile,
         "the collider '" + path("seq_#.png") + "' is shorter than the frame range: no frame 4"},
        {probe({"-s", path("src.png"), "--set", "Wobble=1", "-o", path("o.png")}), ExitStatus::Parameter, "unknown parameter 'Wobble'"},
        {probe({"-s", path("src.png"), "--set", "Show=Everything", "-o", path("o.png")}), ExitStatus::Parameter,
         "parameter 'Show': no item 'Everything'; items are 1 \"Input\""},
        {probe({"-s", path("src.png"), "--set", "Fail At Frame=-3", "-o", path("o.png")}), ExitStatus::Parameter,
         "parameter 'Fail At Frame': -3 is out of range; valid range 0 to 100000"},
        {probe({"-s", path("src.png"), "--key", "Fail At Frame=1:5,1:6", "-o", path("o.png")}), ExitStatus::Parameter, "two keys at frame 1"},
        {probe({"-s", path("src.png"), "--preset", path("bad.json"), "-o", path("o.png")}), ExitStatus::Parameter,
         "preset '" + path("bad.json") + "': not valid JSON"},
        {probe({"-s", path("src.png"), "--preset", path("none.json"), "-o", path("o.png")}), ExitStatus::InputFile,
         "preset '" + path("none.json") + "': no such file"},
        {{"render", "--plugin", path("nothing.so"), "-s", path("src.png"), "-o", path("o.png")}, ExitStatus::PluginLoad,
         "plug-in '" + path("nothing.so") + "': no such file"},
        {{"render", "--plugin", path("junk.png"), "-s", path("src.png"), "-o", path("o.png")}, ExitStatus::PluginLoad,
         "plug-in '" + path("junk.png") + "': cannot load it"},
        {{"render", "--plugin", CURLWEAVE_NO_ENTRY_PLUGIN, "-s", path("src.png"), "-o", path("o.png")}, ExitStatus::PluginLoad,
         "has no EffectMain entry point"},
        {probe({"-s", path("src.png"), "-f", "1-3", "-q", "--set", "Fail At Frame=2", "-o", path("o#.png")}), ExitStatus::PluginError,
         "the plug-in returned error 512 in smart pre-render of frame 2: probe failure at frame 2"},
        {probe({"-s", path("src.png"), "-f", "3-1", "-o", path("o#.png")}), ExitStatus::Usage, "frame range '3-1'"},
        {probe({"-s", path("src.png"), "-f", "1-2", "-o", path("o.png")}), ExitStatus::Usage, "add a frame-number placeholder"},
        {probe({"-s", path("src.png"), "-o", path("o.bmp")}), ExitStatus::Usage, "unknown file type"},
        {probe({"-s", path("src.png"), "--fps", "fast", "-o", path("o.png")}), ExitStatus::Usage, "frame rate 'fast'"},
        {probe({"-s", path("src.png"), "--frobnicate"}), ExitStatus::Usage, "--frobnicate"},
        {probe({"-s", path("src.png"), "-d", "12"}), ExitStatus::Usage, "--depth"},
        {probe({"-s", path("seq_#.png"), "-f", "1-3", "-y", "-o", path("./seq_#.png")}), ExitStatus::Usage,
         "output '" + dir_ + "/./seq_1.png' is also an input (the source's frame 1)"},
        {probe({"-s", path("src.png"), "--size", "64x64", "-o", path("o.png")}), ExitStatus::Usage, "--size sets the default scene's size"},
        {probe({"-s", path("src.png"), "-f", "1", "-o", path("a_file/o.png")}), ExitStatus::OutputWrite, "cannot create the output folder"},
        {probe({"-s", path("src.png"), "--progress", "xml"}), ExitStatus::Usage, "--progress"},
        {probe({"-s", path("src.png"), "--missing", "skip"}), ExitStatus::Usage, "--missing"},
        {probe({"-s", path("src.png"), "-c", path("seq_#.png"), "-f", "1-3,5", "-o", path("o#.png")}), ExitStatus::InputFile,
         "the collider '" + path("seq_#.png") + "' is shorter than the frame range: no frame 5"},
        {probe({"-s", path("src.png"), "-f", "5-8", "--shot-start", "6", "-o", path("o#.png")}), ExitStatus::Usage,
         "--shot-start 6 comes after the first frame 5"},
        {probe({"-s", path("src.png"), "-f", "5-8", "--shot-start", "1", "--order", "shuffled", "-o", path("o#.png")}),
         ExitStatus::Usage, "drop --order shuffled"},
        {probe({"-s", path("src.png"), "-f", "5-8", "--shot-start", "x", "-o", path("o#.png")}), ExitStatus::Usage, "--shot-start"},
        // The frames before the chunk are read too.
        {probe({"-s", path("seq_#.png"), "-f", "2-3", "--shot-start", "0", "-o", path("o#.png")}), ExitStatus::InputFile,
         "the source '" + path("seq_#.png") + "' is shorter than the frame range: no frame 0"},
        {probe({"-s", path("src.png"), "--progress-file", path("a_file/p.jsonl"), "-o", path("o.png")}), ExitStatus::OutputWrite,
         "progress file '" + path("a_file/p.jsonl") + "': cannot create it"},
        {probe({"-s", path("src.png"), "-f", "1", "-o", path("o.mp4")}), ExitStatus::FfmpegMissing,
         "the output '" + path("o.mp4") + "' needs the ffmpeg program"},
        {probe({"-s", path("clip.mkv"), "-o", path("o#.png")}), ExitStatus::FfmpegMissing, "needs the ffmpeg program"},
    };
    for (const Case& c : cases) {
        // This folder is never created, so no ffmpeg can be found even on a machine that has one.
        // The two FfmpegMissing cases depend on it.
        const auto r = run(c.args, {{"PATH", path("empty-bin")}});
        // Joined for the failure message, since the loop would otherwise not show which case went
        // wrong.
        std::string command;
        for (const std::string& a : c.args) command += a + " ";
        EXPECT_EQ(r.status, exitCode(c.status)) << command << "\n" << r.err;
        EXPECT_TRUE(containsText(r.err, c.mentions)) << command << "\nwanted: " << c.mentions << "\ngot: " << r.err;
        // Exactly one newline in all of standard error. The case that renders a frame before it
        // fails passes -q for this reason: its progress line would be counted too.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // rfind with position 0 can match at the very start and nowhere else, so this is a
        // starts-with test.
        EXPECT_EQ(r.err.rfind("curlweave: error: ", 0), 0u) << r.err;
    }
    // The failing render left the frame before the failure, complete, and nothing else.
    EXPECT_TRUE(std::filesystem::exists(path("o1.png")));
    EXPECT_FALSE(std::filesystem::exists(path("o2.png")));
    // Temporaries have names that begin with a dot. Checking after the loop covers what any of the
    // cases could have left at the top of the folder.
    for (const std::string& name : filesIn(dir_)) EXPECT_NE(name[0], '.') << name;  // no temporary left
}

// Two outputs that write one file would replace (or, two encoders at once, corrupt) each other:
// refused before anything renders, however the paths are spelled.
TEST_F(RenderJobTest, OutputsThatWriteOneFileAreRefusedBeforeRendering) {
    // The folder must exist so that sub/../out.mov is a path the file system can resolve; the case
    // with nowhere/ covers a folder that does not.
    std::filesystem::create_directory(path("sub"));
    // The link leads back to the test folder itself, so alias/out.mp4 and out.mp4 are the same
    // file under two names.
    std::filesystem::create_directory_symlink(dir_, path("alias"));
    // Patterns clash through the names they produce: at frame 1, f_#.png and f_%d.png both give
    // f_1.png. The contact sheet f_2.png meets the sequence at frame 2 and not at frame 1, so
    // comparing the first frame's names would miss it.
    const struct {
        std::vector<std::string> outputs;
        std::string mentions;
    } cases[] = {
        {{"-o", path("out.mp4"), "-o", path("out.mp4")}, "output '" + path("out.mp4") + "' is given twice"},
        {{"-o", path("out.mp4"), "-o", dir_ + "/./out.mp4"}, "both write '" + dir_ + "/./out.mp4' (one file)"},
        {{"-o", path("out.mov"), "-o", path("sub/../out.mov")}, "both write"},
        {{"-o", path("out.gif"), "-o", path("nowhere/../out.gif")}, "both write"},  // a folder yet to be made
        {{"-o", path("out.mp4"), "-o", path("alias/out.mp4")}, "both write '" + path("alias/out.mp4") + "'"},
        {{"-o", path("f_#.png"), "-o", path("f_%d.png")}, "outputs '" + path("f_#.png") + "' and '" + path("f_%d.png") +
                                                             "' both write '" + path("f_1.png") + "'"},
        {{"-o", path("g_####.exr"), "-o", path("alias/sub/../g_%04d.exr")}, "both write"},
        {{"-o", path("f_#.png"), "--contact-sheet", path("f_2.png")}, "both write '" + path("f_2.png") + "'"},
    };
    for (const auto& c : cases) {
        // Passing -y shows that leave to overwrite does not lift this rule. The range has to reach
        // frame 2 for the contact sheet case to clash.
        std::vector<std::string> args = probe({"-s", path("src.png"), "-f", "1-2", "-y"});
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const std::vector<std::string> before = filesIn(dir_);
        const auto r = run(args, {{"PATH", path("empty-bin")}});  // refused before ffmpeg is looked for
        EXPECT_EQ(r.status, exitCode(ExitStatus::Usage)) << c.outputs[1] << "\n" << r.err;
        EXPECT_TRUE(containsText(r.err, c.mentions)) << "wanted: " << c.mentions << "\ngot: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(filesIn(dir_), before) << c.outputs[1];  // nothing written, no folder made
    }
    // A link at an output's name is replaced by the file, not written through: two files.
    std::filesystem::create_symlink(path("other.png"), path("link.png"));
    // link.png points at other.png, which does not exist yet. Were the output's own name followed
    // like a linked folder, the two would count as one file and the run would be refused.
    const auto r = run(probe({"-s", path("src.png"), "-y", "-q", "-o", path("link.png"), "-o", path("other.png")}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Writing through the link would have left it a link. Now it must be a file of its own.
    EXPECT_FALSE(std::filesystem::is_symlink(path("link.png")));
    EXPECT_EQ(readImageFile(path("link.png")).width, 8);
    EXPECT_EQ(readImageFile(path("other.png")).width, 8);
}

TEST_F(RenderJobTest, ExistingOutputsAreKeptWithoutYesAndReplacedWithIt) {
    std::filesystem::create_directory(path("out"));
    // The existing file belongs to the middle frame on purpose. A check made frame by frame would
    // write f_1.png before it met this one, and the listing below would show it.
    std::ofstream(path("out/f_2.png")) << "precious";
    auto r = run(probe({"-s", path("src.png"), "-f", "1-3", "-q", "-o", path("out/f_#.png")}));
    EXPECT_EQ(r.status, exitCode(ExitStatus::OutputExists));
    EXPECT_TRUE(containsText(r.err, "output '" + path("out/f_2.png") + "' exists; add -y to overwrite")) << r.err;
    // Nothing was rendered: the check comes before the first frame.
    EXPECT_EQ(filesIn(path("out")), std::vector<std::string>{"f_2.png"});
    // The listing compares names alone, so the content is checked as well.
    EXPECT_EQ(curlweave::test::readFile(path("out/f_2.png")), "precious");
    r = run(probe({"-s", path("src.png"), "-f", "1-3", "-q", "-y", "-o", path("out/f_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesIn(path("out")), (std::vector<std::string>{"f_1.png", "f_2.png", "f_3.png"}));
    // The old text could not be read as an image, so a width of 8 proves the file was replaced.
    EXPECT_EQ(readImageFile(path("out/f_2.png")).width, 8);
}

TEST_F(RenderJobTest, ProgressIsOneLinePerFrameOffATerminalAndNothingWhenQuiet) {
    auto r = run(probe({"-s", path("src.png"), "-f", "1-3", "-o", path("a_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(containsText(r.err, "curlweave: frame 1 done (1 of 3) in ")) << r.err;
    EXPECT_TRUE(containsText(r.err, "curlweave: frame 3 done (3 of 3) in ")) << r.err;
    EXPECT_TRUE(containsText(r.err, "curlweave: rendered 3 frames at 8x6 in ")) << r.err;
    EXPECT_TRUE(containsText(r.err, "curlweave: frames: " + path("a_#.png"))) << r.err;
    // A carriage return would mean a line redrawn in place, which makes a mess of a log file.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    // Messages for people go to standard error, which keeps standard output free for --progress
    // json.
    EXPECT_TRUE(r.out.empty());
    r = run(probe({"-s", path("src.png"), "-f", "1-3", "-q", "-o", path("b_#.png")}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// What a farm manager reads: every line of standard output one JSON object, the frames in
// render order with the files each wrote, then the end; an error is the last line.
TEST_F(RenderJobTest, JsonProgressIsOneObjectPerLineThatAScriptCanFollow) {
    const auto parse = [](const std::string& text) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(text);
        // parse throws on a line that is not JSON, which fails the test, so stray text on the
        // stream cannot slip by.
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    };
    auto r = run(probe({"-s", path("seq_#.png"), "--progress", "json", "--order", "shuffled", "--seed", "2", "-o",
                        path("j/f_#.png"), "-o", path("j/g_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = parse(r.out);
    // One start line, three frames and one done line. The assertion guards the indexing below.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0]["event"], "start");
    EXPECT_EQ(lines[0]["frames"], 3);
    EXPECT_EQ(lines[0]["width"], 8);
    std::set<int> frames;
    for (int i = 1; i <= 3; ++i) {
        const nlohmann::json& f = lines[i];
        EXPECT_EQ(f["event"], "frame");
        // index counts frames in the order they were rendered, from 1; frame is the frame's own
        // number, which the shuffle moves about.
        EXPECT_EQ(f["index"], i);
        EXPECT_EQ(f["total"], 3);
        EXPECT_EQ(f["written"], true);
        EXPECT_GE(f["seconds"].get<double>(), 0.0);
        EXPECT_GE(f["eta"].get<double>(), 0.0);
        EXPECT_TRUE(f["fps"].is_number());
        EXPECT_TRUE(f["warnings"].is_array());
        const int frame = f["frame"];
        // Gathered in a set, so the test does not depend on the order that seed 2 gives. A frame
        // reported twice would leave the set too small.
        frames.insert(frame);
        // The names have the frame number filled in and follow the order of the -o arguments. Two
        // plain strings in braces make a JSON array here, not a key with its value.
        EXPECT_EQ(f["files"], (nlohmann::json{path(test::numbered("j/f_", frame, ".png")), path(test::numbered("j/g_", frame, ".png"))}));
        for (const auto& file : f["files"]) EXPECT_TRUE(std::filesystem::exists(file.get<std::string>())) << file;
    }
    EXPECT_EQ(frames, (std::set<int>{1, 2, 3}));
    // After the last frame no work remains, so the estimate must be exactly zero.
    EXPECT_EQ(lines[3]["eta"], 0);
    EXPECT_EQ(lines[4]["event"], "done");
    // Unlike the frame lines, the end names the outputs as patterns, just as they were given.
    EXPECT_EQ(lines[4]["outputs"], (nlohmann::json{path("j/f_#.png"), path("j/g_#.png")}));
    // The people's lines are gone from stderr; the summary stays.
    EXPECT_FALSE(containsText(r.err, "done (1 of 3)")) << r.err;
    EXPECT_TRUE(containsText(r.err, "curlweave: rendered 3 frames")) << r.err;

    // To a file, with -q: nothing on either stream, the same lines in the file.
    r = run(probe({"-s", path("src.png"), "-f", "1-2", "-q", "--progress-file", path("p.jsonl"), "-o", path("k/f_#.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Joined so that one comparison covers both streams.
    EXPECT_EQ(r.out + r.err, "");
    const auto file = parse(curlweave::test::readFile(path("p.jsonl")));
    // One start line, two frames and one done line, so index 2 is the second frame.
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[2]["frame"], 2);
    EXPECT_EQ(file[3]["event"], "done");

    // An error after the start: the last line says which, with the exit status.
    r = run(probe({"-s", path("src.png"), "-f", "1-3", "--progress", "json", "--set", "Fail At Frame=2", "-o", path("e/f_#.png")}));
    EXPECT_EQ(r.status, exitCode(ExitStatus::PluginError));
    const auto failed = parse(r.out);
    // Must stop the test if it fails: size() - 2 below would wrap round to a huge index on a
    // shorter list.
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed.back()["event"], "error");
    // The number in the JSON line is the process's own exit status, so a script may rely on
    // either.
    EXPECT_EQ(failed.back()["status"], exitCode(ExitStatus::PluginError));
    EXPECT_TRUE(containsText(failed.back()["message"].get<std::string>(), "in smart pre-render of frame 2"));
    EXPECT_EQ(failed[failed.size() - 2]["frame"], 1);  // the frame before the failure was finished
    // And one before: a missing input, with nothing else said.
    r = run(probe({"-s", path("missing.png"), "--progress", "json", "-o", path("e/m.png")}));
    EXPECT_EQ(r.status, exitCode(ExitStatus::InputFile));
    // The single line is the error itself: inputs are checked before a start line is written.
    ASSERT_EQ(parse(r.out).size(), 1u) << r.out;
    EXPECT_EQ(parse(r.out)[0]["status"], exitCode(ExitStatus::InputFile));
}

TEST_F(RenderJobTest, VideoOutputGetsFramesInFrameOrderWhateverTheRenderOrder) {
    // A stand-in ffmpeg that stores the raw frames it is sent in the file named last.
    std::filesystem::create_directory(path("bin"));
    // The empty loop walks through the arguments and leaves the last one, the output file, in the
    // variable; cat then copies standard input there. cat needs its full path because PATH holds
    // nothing but this folder.
    script("bin/ffmpeg", "for last; do :; done\n/bin/cat > \"$last\"\n");
    // Each frame carries its number in its red byte, 40 to 200, which stays within 8 bits.
    for (int f = 1; f <= 5; ++f) writeImageFile(path(test::numbered("v", f, ".png")), test::solidImage8(2, 2, static_cast<uint8_t>(f * 40), 0, 0, 255));
    const auto r = run(probe({"-s", path("v#.png"), "--order", "shuffled", "--seed", "3", "-q", "-o", path("movie.mp4"), "-o",
                              path("frames_#.png"), "--contact-sheet", path("sheet.png")}),
                       {{"PATH", path("bin")}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> movie = readWholeFile(path("movie.mp4"));
    // Five frames of 2 × 2 pixels at 4 bytes each, 80 bytes in all. A wrong size must stop the
    // test before the bytes are indexed.
    ASSERT_EQ(movie.size(), 5u * 2 * 2 * 4);
    // A frame takes 16 bytes, so frame 3 starts at byte 32 and must hold 120 there. Frames sent in
    // render order would put other values in these places.
    for (int f = 1; f <= 5; ++f) EXPECT_EQ(movie[(f - 1) * 16], f * 40) << f;
    EXPECT_TRUE(std::filesystem::exists(path("frames_5.png")));
    const FileImage sheet = readImageFile(path("sheet.png"));
    // Wider than five 2-pixel frames set side by side, so the sheet cannot be just one of the
    // frames.
    EXPECT_GT(sheet.width, 5 * 2);
}

TEST_F(RenderJobTest, CtrlCStopsAfterTheFrameInHandAndLeavesOnlyWholeFiles) {
    // Started without waiting for it. The range is far longer than the test needs, so that the
    // render is still at work when the signal arrives.
    const int pid = test::startCurlweave(probe({"-s", path("src.png"), "-f", "1-20000", "-q", "-o", path("stop/f_#.png")}), dir_);
    // Wait for the first frames, then interrupt.
    for (int i = 0; i < 500 && filesIn(path("stop")).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const auto r = test::waitCurlweave(pid, dir_);
    // 128 plus 2, the number of SIGINT, as shells report a program stopped by Ctrl-C.
    EXPECT_EQ(r.status, 130) << r.err;
    const std::vector<std::string> names = filesIn(path("stop"));
    ASSERT_GE(names.size(), 3u);
    for (const std::string& name : names) {
        EXPECT_NE(name[0], '.') << name;  // no temporary left
        // Reading each image back asks more than that the name exists: a file broken off in the
        // middle should not pass as a frame.
        EXPECT_EQ(readImageFile(path("stop/" + name)).width, 8) << name;
    }
}

}  // namespace
}  // namespace curlweave::runner
