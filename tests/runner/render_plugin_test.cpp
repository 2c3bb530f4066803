// End to end with the real plug-in: its parameter table as the renderer reads it, preset
// files, the default scene, and what the temporal mode promises when frames are rendered out
// of order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_support.h"
#include "platform/compute.h"
#include "runner/param_descriptions.h"
#include "runner/runner_error.h"

#ifdef CURLWEAVE_PLUGIN_PATH

namespace curlweave::runner {
namespace {

using test::containsText;

// Runs the renderer's command line with the compiled effect and checks what a user would see: exit
// status, standard output, standard error and the files written. Each test writes its small input
// images under path(), builds an argument list, passes it through withPlugin and run, then reads
// the results back. The status is checked before outputs are opened, so a failed run shows its own
// error text instead of a missing file. Tests about determinism render the same frames in two or
// more ways into separate folders and compare the decoded samples exactly.
class RenderPluginTest : public test::CliTest {
protected:
    // The option goes in right after the subcommand, so {"params", "--json"} becomes {"params",
    // "--plugin", <path>, "--json"}. The list must not be empty, since the insertion point is one
    // past its first element.
    std::vector<std::string> withPlugin(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--plugin", CURLWEAVE_PLUGIN_PATH});
        return args;
    }
};

TEST_F(RenderPluginTest, ParamsListTheTableTheEffectRegisters) {
    const auto r = run(withPlugin({"params", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json table = nlohmann::json::parse(r.out);
    // This and the fixed positions below pin the table's size and order: adding, removing or
    // moving a parameter in the effect means updating them together.
    ASSERT_EQ(table.size(), 53u);  // every definition after the input layer
    EXPECT_EQ(table[0]["name"], "Domain & Collider");
    EXPECT_EQ(table[0]["kind"], "group start");
    // The JSON array leaves out the input layer, which holds index 0, so a parameter sits one
    // place before its own index: position 18 carries index 19.
    const nlohmann::json& near = table[18];
    EXPECT_EQ(near["index"], 19);
    EXPECT_EQ(near["name"], "Near Length (nearl px)");
    EXPECT_EQ(near["kind"], "float slider");
    EXPECT_EQ(near["validMin"], 1.5);
    EXPECT_EQ(near["validMax"], 40);
    EXPECT_EQ(near["default"], 4);
    // The expected text comes from paramDescription itself, so rewording a description does not
    // break the test, but losing the link between name and description does.
    EXPECT_EQ(near["description"], paramDescription("Near Length (nearl px)"));
    EXPECT_EQ(table[40]["name"], "Render Style");
    EXPECT_EQ(table[40]["items"], (nlohmann::json{"Stroke / Ribbon", "Filled Closed Loop", "Accumulated Trail / 3D Ridges",
                                                  "Nodes & Radius Debug"}));
    EXPECT_EQ(table[45]["default"], "#F2EBDC");
    EXPECT_EQ(table[37]["kind"], "button");
    EXPECT_EQ(table[52]["kind"], "group end");

    const auto text = run(withPlugin({"params"}));
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(containsText(text.out, "Motion & Temporal")) << text.out;
    EXPECT_TRUE(containsText(text.out, "Simulation Mode")) << text.out;
    EXPECT_TRUE(containsText(text.out, "1 \"Advected Temporal (Moving Collider)\", 2 \"Stateless Per-Frame (Scrub-Locked)\""));
    // The newlines around the text require the description to stand alone on its own line,
    // indented by six spaces.
    EXPECT_TRUE(containsText(text.out, "\n      " + paramDescription("Near Length (nearl px)") + "\n")) << text.out;
}

TEST_F(RenderPluginTest, PresetWritesTheDefaultsAndRenderReadsThemBack) {
    auto r = run(withPlugin({"preset", "-o", path("defaults.json")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json preset = nlohmann::json::parse(curlweave::test::readFile(path("defaults.json")));
    EXPECT_EQ(preset.size(), 42u);  // the settable controls: not the layers, button or groups
    // A popup is stored as the text of its item and not as its number, so a preset does not depend
    // on item positions.
    EXPECT_EQ(preset["Domain Mode"], "Inside (Hollow Interior)");
    EXPECT_EQ(preset["Trail Persistence %"], 94);
    EXPECT_EQ(preset["Confine to Comp Boundaries"], true);
    // Again without -y: refused. With --set, the preset holds the new value.
    r = run(withPlugin({"preset", "-o", path("defaults.json")}));
    // The file from the first run is still there, so the same command must now stop with the
    // status kept for existing outputs.
    EXPECT_EQ(r.status, exitCode(ExitStatus::OutputExists));
    // This covers three things at once: a popup chosen by number (2 gives the second item), a
    // parameter named without its bracketed suffix, and a preset with no -o, which goes to
    // standard output. The file on disk therefore keeps the defaults for the render below.
    r = run(withPlugin({"preset", "--preset", path("defaults.json"), "--set", "Domain Mode=2", "--set", "Near Length=5"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json changed = nlohmann::json::parse(r.out);
    EXPECT_EQ(changed["Domain Mode"], "Outside (Exterior Halo)");
    EXPECT_EQ(changed["Near Length (nearl px)"], 5);
    // The file renders.
    writeImageFile(path("src.png"), test::solidImage8(24, 16, 10, 20, 30, 255));
    r = run(withPlugin({"render", "-q", "-s", path("src.png"), "--preset", path("defaults.json"), "-o", path("out.png")}));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(RenderPluginTest, ParameterErrorsUseTheRealTable) {
    // The source must exist and be readable, so that the parameter is the only thing left for each
    // command to fail on.
    writeImageFile(path("src.png"), test::solidImage8(8, 8, 0, 0, 0, 255));
    struct Case {
        std::string set;
        std::string mentions;
    };
    // Each row is a different kind of mistake: a number outside its range, an unknown item, an
    // item number past the end (Render Style has four, so 5 fails), near misses that earn a
    // suggestion, a bad colour, a fraction for a whole number, and a layer set as if it were a
    // value.
    const Case cases[] = {
        {"Near Length (nearl px)=50", "parameter 'Near Length (nearl px)': 50 is out of range; valid range 1.5 to 40"},
        {"Domain Mode=Sideways", "items are 1 \"Inside (Hollow Interior)\", 2 \"Outside (Exterior Halo)\""},
        {"Render Style=5", "no item '5'"},
        {"Render Style=Strok / Ribbon", "no item 'Strok / Ribbon' (did you mean 'Stroke / Ribbon'?)"},
        {"Linewidth (px)=3", "did you mean 'Line Width (px)'"},
        {"Primary Color=red", "is not a colour"},
        {"Max Nodes=100.5", "is not a whole number"},
        {"Collider Layer=x", "choose its layer with --collider"},
    };
    for (const Case& c : cases) {
        const auto r = run(withPlugin({"render", "-s", path("src.png"), "--set", c.set, "-o", path("o.png")}));
        // EXPECT and not ASSERT, so that one wrong message does not hide the rows after it.
        EXPECT_EQ(r.status, exitCode(ExitStatus::Parameter)) << c.set << ": " << r.err;
        EXPECT_TRUE(containsText(r.err, c.mentions)) << c.set << ": " << r.err;
    }
}

TEST_F(RenderPluginTest, DefaultSceneRendersWithNoFilesAtHand) {
    // No source is given, so the renderer has to supply its own picture at the requested size. The
    // test does not create the scene folder either; the run has to make it.
    const auto r = run(withPlugin({"render", "--size", "96x54", "-f", "1-3", "-q", "-o", path("scene/frame_####.png"),
                                   "--contact-sheet", path("scene/sheet.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole listing is compared, so a leftover temporary file would fail the test as surely as
    // a missing frame. Four # signs give four digits, hence frame_0002.png.
    EXPECT_EQ(filesIn(path("scene")), (std::vector<std::string>{"frame_0001.png", "frame_0002.png", "frame_0003.png", "sheet.png"}));
    const FileImage frame = readImageFile(path("scene/frame_0002.png"));
    EXPECT_EQ(frame.width, 96);
    EXPECT_EQ(frame.height, 54);
}

TEST_F(RenderPluginTest, PluginLogsGoWhereTheEnvironmentSays) {
    writeImageFile(path("log-src.png"), test::solidImage8(16, 16, 10, 20, 30, 255));
    const auto r = run(withPlugin({"render", "-q", "-s", path("log-src.png"), "-o", path("log-out.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The harness points CURLWEAVE_LOG_DIR into the scratch folder: both files land there.
    const std::string primary = curlweave::test::readFile(path("logs/Curlweave.log"));
    const std::string fallback = curlweave::test::readFile(path("logs/Curlweave-fallback.log"));
    EXPECT_NE(primary.find("=== Curlweave Logger Initialized ==="), std::string::npos);
    EXPECT_NE(primary.find("GlobalSetup completed"), std::string::npos);
    // With the fallback equal to the primary, the two searches above hold for both files.
    EXPECT_EQ(primary, fallback);
}

TEST_F(RenderPluginTest, ZeroOpacityGivesTheSourceBackAtEveryDepthAndResolution) {
    const FileImage source = test::blockImage8(32, 24, 4, 4);  // 4 × 4 blocks: exact at half resolution
    writeImageFile(path("src.png"), source);
    struct Case {
        std::string depth, resolution;
        int factor;
    };
    // The 32-bit case also writes a PNG, which is read back through the 16-bit samples below, so
    // only depth 8 takes the exact comparison.
    for (const Case& c : {Case{"8", "full", 1}, Case{"16", "full", 1}, Case{"32", "full", 1}, Case{"8", "half", 2}}) {
        const std::string out = path("o" + c.depth + c.resolution + ".png");
        const auto r = run(withPlugin({"render", "-q", "-s", path("src.png"), "-d", c.depth, "-r", c.resolution, "--set",
                                       "Blend Opacity %=0", "-o", out}));
        ASSERT_EQ(r.status, 0) << r.err;
        const FileImage image = readImageFile(out);
        // The sample loops index the source from the output's size, so a wrong width has to end
        // the test here.
        ASSERT_EQ(image.width, 32 / c.factor);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // An output pixel is matched to the source pixel at its position times the
                    // factor. At half resolution, output (5, 3) is compared with source (10, 6),
                    // whose first sample is at (6 * 32 + 10) * 4 = 808.
                    const int expected = source.u8[((y * c.factor) * 32 + x * c.factor) * 4 + ch];
                    const size_t i = (static_cast<size_t>(y) * image.width + x) * 4 + ch;
                    if (c.depth == "8") {
                        EXPECT_EQ(image.u8[i], expected) << c.resolution << " " << x << "," << y;
                    } else {
                        // Multiplying by 257 stretches 8 bits exactly over 16, since 255 * 257 =
                        // 65535. One step of difference is allowed for rounding on the way through
                        // the deeper formats.
                        EXPECT_NEAR(image.u16[i], expected * 257, 1) << c.depth << " " << x << "," << y;
                    }
                }
    }
}

TEST_F(RenderPluginTest, ShuffledOrderGivesTheForwardFramesForAStillCollider) {
    // What the temporal mode promises: a frame reached by a jump equals the same frame played
    // forward when the collider does not move and the style is not the trail.
    writeImageFile(path("src.png"), test::solidImage8(64, 48, 20, 24, 30, 255));
    FileImage disc = test::solidImage8(64, 48, 255, 255, 255, 0);
    // Only alpha draws the shape: opaque inside a circle around the centre, transparent elsewhere.
    // The comparison is strict, so the disc covers x from 15 to 49 and y from 7 to 41 and stays
    // clear of the frame's edges.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 24) * (y - 24) < 18 * 18) disc.u8[(y * 64 + x) * 4 + 3] = 255;
    writeImageFile(path("disc.png"), disc);
    // The mode is set by name so that the test does not lean on the default. Both runs share these
    // arguments and differ only in order and output folder.
    const std::vector<std::string> common = {"render", "-q", "-s", path("src.png"), "-c", path("disc.png"), "-f", "1-8",
                                             "--set", "Simulation Mode=Advected Temporal (Moving Collider)"};
    auto forward = common;
    forward.insert(forward.end(), {"-o", path("fwd/f_#.png")});
    auto shuffled = common;
    shuffled.insert(shuffled.end(), {"--order", "shuffled", "--seed", "5", "-o", path("shuf/f_#.png")});
    ASSERT_EQ(run(withPlugin(forward)).status, 0);
    const auto r = run(withPlugin(shuffled));
    ASSERT_EQ(r.status, 0) << r.err;
    // The files are named by frame number and not by the order of evaluation, so the same name in
    // both folders is the same moment of the shot.
    for (int f = 1; f <= 8; ++f) {
        const std::string name = test::numbered("f_", f, ".png");
        EXPECT_EQ(readImageFile(path("shuf/" + name)).u8, readImageFile(path("fwd/" + name)).u8) << "frame " << f;
    }
    // Not trivially equal: the lines grow from frame to frame.
    EXPECT_NE(readImageFile(path("fwd/f_1.png")).u8, readImageFile(path("fwd/f_8.png")).u8);
}

// A farm renders a temporal shot in chunks: each chunk, given the shot's start, evaluates the
// frames before it unwritten, so its frames are the whole shot's frames byte for byte, for a
// collider that moves (where a frame reached by a jump is not the frame played forward), in
// the trail style, with keys and Reset Simulation presses before the chunk, and with frames
// left out of the chunk.
TEST_F(RenderPluginTest, AChunkWithTheShotStartIsTheWholeShotsFramesForAMovingCollider) {
    writeImageFile(path("src.png"), test::solidImage8(64, 48, 20, 24, 30, 255));
    // The disc's centre moves 3 pixels a frame, from x = 25 in frame 1 to x = 46 in frame 8. With
    // a radius of 14 it stays inside the 64-pixel width throughout.
    for (int f = 1; f <= 8; ++f) {
        FileImage disc = test::solidImage8(64, 48, 255, 255, 255, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x - 22 - 3 * f) * (x - 22 - 3 * f) + (y - 24) * (y - 24) < 14 * 14) disc.u8[(y * 64 + x) * 4 + 3] = 255;
        writeImageFile(path(test::numbered("disc_", f, ".png")), disc);
    }
    // The written list must spell out the same frames as the chunk text: "5,7-8" goes with 5, 7
    // and 8.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string chunk;
        std::vector<int> written;
    };
    // The chunks start at frame 5 or 6, so several frames of history lie before each. In the keyed
    // case the reset at frame 3 falls in that history, and frame 6 is skipped, yet frame 7 must
    // still match the whole render.
    const std::vector<Case> cases = {
        {"stroke", {}, "5-8", {5, 6, 7, 8}},
        {"trail", {"--set", "Render Style=Accumulated Trail / 3D Ridges"}, "6-8", {6, 7, 8}},
        {"keyed", {"--key", "Line Width (px)=1:1,8:6", "--reset-at", "3", "--set", "Steps Per Frame=4"}, "5,7-8", {5, 7, 8}},
    };
    for (const Case& c : cases) {
        // The folder is built from the case name and the kind of run, so no render meets another's
        // files and -y is not needed.
        const auto render = [&](const std::string& folder, std::vector<std::string> more) {
            std::vector<std::string> args = {"render", "-q", "-s", path("src.png"), "-c", path("disc_#.png"), "-o",
                                             path(c.name + "/" + folder + "/f_#.png")};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), more.begin(), more.end());
            const auto r = run(withPlugin(args));
            EXPECT_EQ(r.status, 0) << c.name << " " << folder << ": " << r.err;
        };
        render("whole", {"-f", "1-8"});
        render("chunk", {"-f", c.chunk, "--shot-start", "1"});
        // This run is the control: the same chunk without its history. Were it to match as well,
        // the comparison of chunk and whole would prove nothing about --shot-start.
        render("alone", {"-f", c.chunk});
        std::vector<std::string> names;
        for (int f : c.written) names.push_back(test::numbered("f_", f, ".png"));
        EXPECT_EQ(filesIn(path(c.name + "/chunk")), names) << c.name;  // only the chunk's frames are written
        for (const std::string& name : names)
            EXPECT_EQ(readImageFile(path(c.name + "/chunk/" + name)).u8, readImageFile(path(c.name + "/whole/" + name)).u8)
                << c.name << " " << name;
        // Without the shot start the chunk's frames are reached by a jump, and differ.
        EXPECT_NE(readImageFile(path(c.name + "/alone/" + names.front())).u8,
                  readImageFile(path(c.name + "/whole/" + names.front())).u8)
            << c.name;
    }
}

TEST_F(RenderPluginTest, StatelessChunksEvaluateNoFrameBeforeThemAndMatchAnyway) {
    writeImageFile(path("src.png"), test::solidImage8(48, 32, 20, 24, 30, 255));
    // There is no -q here, because the progress records on standard output are what the test
    // reads.
    const std::vector<std::string> common = {"render", "-s", path("src.png"), "--set",
                                             "Simulation Mode=Stateless Per-Frame (Scrub-Locked)", "--progress", "json"};
    auto whole = common;
    whole.insert(whole.end(), {"-f", "1-6", "-o", path("whole/f_#.png")});
    auto chunk = common;
    chunk.insert(chunk.end(), {"-f", "5-6", "--shot-start", "1", "-o", path("chunk/f_#.png")});
    ASSERT_EQ(run(withPlugin(whole)).status, 0);
    const auto r = run(withPlugin(chunk));
    ASSERT_EQ(r.status, 0) << r.err;
    // Progress is one JSON object per line, so the first line is cut off and parsed alone; the
    // whole output is not a single JSON document.
    const nlohmann::json start = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(start["total"], 2);  // frames 5 and 6 only
    for (const char* name : {"f_5.png", "f_6.png"})
        EXPECT_EQ(readImageFile(path(std::string("chunk/") + name)).u8, readImageFile(path(std::string("whole/") + name)).u8);
}

// Pictures a user might report as faults, explained where they happen: a collider with no
// transparent pixel, and a still matte whose pattern has settled.
TEST_F(RenderPluginTest, VerboseOutputExplainsAnOpaqueColliderAndASettledPattern) {
    writeImageFile(path("src.png"), test::solidImage8(64, 48, 20, 24, 30, 255));
    // No -c is passed and the source is opaque everywhere, which is what brings out the note about
    // the collider.
    const auto opaque = run(withPlugin({"render", "-v", "-s", path("src.png"), "-f", "1", "-o", path("o.png")}));
    ASSERT_EQ(opaque.status, 0) << opaque.err;
    EXPECT_TRUE(containsText(opaque.err, "frame 1: activeNodes=")) << opaque.err;
    EXPECT_TRUE(containsText(opaque.err, "; note: the collider has no transparent pixel")) << opaque.err;
    // The same note is a warning of the frame's JSON progress line.
    const auto json = run(withPlugin({"render", "--progress", "json", "-s", path("src.png"), "-f", "1", "-o", path("j.png")}));
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream lines(json.out);
    std::string line;
    std::getline(lines, line);  // the start
    std::getline(lines, line);
    const nlohmann::json frame = nlohmann::json::parse(line);
    ASSERT_EQ(frame["warnings"].size(), 1u) << json.out;
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the warning begins with the text, whatever follows it.
    EXPECT_EQ(frame["warnings"][0].get<std::string>().rfind("the collider has no transparent pixel", 0), 0u) << json.out;

    FileImage disc = test::solidImage8(64, 48, 255, 255, 255, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 32) * (x - 32) + (y - 24) * (y - 24) < 18 * 18) disc.u8[(y * 64 + x) * 4 + 3] = 255;
    writeImageFile(path("disc.png"), disc);
    // Ten sub-steps a frame age the lines past the settling point within a dozen frames.
    const auto still = run(withPlugin({"render", "-v", "-s", path("src.png"), "-c", path("disc.png"), "-f", "1-16",
                                       "--set", "Steps Per Frame=10", "-o", path("s/f_#.png")}));
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_FALSE(containsText(still.err, "no transparent pixel")) << still.err;
    // The colon belongs to the search text: without it "frame 1" would also match frames 10 to 16.
    const size_t first = still.err.find("frame 1: activeNodes=");
    const size_t last = still.err.find("frame 16: activeNodes=");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    const std::string settled = "; note: no split this frame: the temporal mode has settled";
    // Each search is limited to that frame's own line. The note must be missing at frame 1 and
    // present at frame 16; searching the whole output could not tell the two apart.
    EXPECT_EQ(still.err.substr(first, still.err.find('\n', first) - first).find(settled), std::string::npos);
    EXPECT_NE(still.err.substr(last, still.err.find('\n', last) - last).find(settled), std::string::npos) << still.err;
    EXPECT_TRUE(containsText(still.err,
                             "Boil Amount, an Interference Layer, a moving collider or Stateless Per-Frame "
                             "keep them growing (Max Nodes does not)"));
}

// The default scene with the GPU context forbidden, asked for where there is no OpenCL platform,
// and (where PoCL or another CPU device exists) on that device: --verbose says which, and
// without a usable context the frames are the CPU's, byte for byte.
TEST_F(RenderPluginTest, VerboseOutputSaysWhetherTheGpuContextIsUsable) {
    const std::vector<std::string> args = {"render", "-v", "--size", "160x90", "-f", "1-2"};
    // Each run gets its own environment and folder, so the device choice is the only difference
    // between the sets of frames.
    const auto render = [&](const std::string& folder, const std::map<std::string, std::string>& env) {
        auto a = withPlugin(args);
        a.insert(a.end(), {"-o", path(folder + "/f_#.png")});
        return run(a, env);
    };
    // OCL_ICD_VENDORS names the folder where the OpenCL loader looks for drivers, so pointing it
    // at an empty one hides every installed platform from that run.
    std::filesystem::create_directories(path("no-vendors"));
    const auto none = render("none", {{"CURLWEAVE_COMPUTE_DEVICE", "none"}});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(containsText(none.err, "frame 2: activeNodes=")) << none.err;
    EXPECT_TRUE(containsText(none.err, " gpuActive=0 ")) << none.err;
    const auto noPlatform =
        render("no-platform", {{"CURLWEAVE_COMPUTE_DEVICE", "cpu"}, {"OCL_ICD_VENDORS", path("no-vendors")}});
    ASSERT_EQ(noPlatform.status, 0) << noPlatform.err;
    EXPECT_TRUE(containsText(noPlatform.err, " gpuActive=0 ")) << noPlatform.err;
    // One run is forbidden a device and the other asks for one and finds none; both must end up
    // with the same pixels.
    for (const char* f : {"f_1.png", "f_2.png"}) {
        EXPECT_EQ(readImageFile(path(std::string("no-platform/") + f)).u8, readImageFile(path(std::string("none/") + f)).u8) << f;
    }

    // The device is looked up in the test's own process before anything is rendered on it. The
    // skip leaves the test at this point, after the checks without a device have run.
    if (compute::createDefaultDevice(compute::DeviceKind::cpu) == nullptr) {
        GTEST_SKIP() << "no OpenCL CPU device (pocl-opencl-icd) for the device half";
    }
    const auto cpu = render("cpu", {{"CURLWEAVE_COMPUTE_DEVICE", "cpu"}});
    ASSERT_EQ(cpu.status, 0) << cpu.err;
    EXPECT_TRUE(containsText(cpu.err, "frame 1: activeNodes=")) << cpu.err;
    EXPECT_TRUE(containsText(cpu.err, " gpuActive=1 ")) << cpu.err;
    // With both frames in the output, this rules out one that quietly went back to the CPU path.
    // Pixels from the device are not compared with the others.
    EXPECT_FALSE(containsText(cpu.err, " gpuActive=0 ")) << cpu.err;
}

}  // namespace
}  // namespace curlweave::runner

#endif
