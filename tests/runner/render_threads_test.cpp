// The renderer's worker threads: how many (--threads, else CURLWEAVE_THREADS, else every core),
// lent to the effect through the iterate suite, and the same bytes whatever their number.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e_support.h"
#include "inprocess_host/worker_threads.h"
#include "runner/pending_file.h"

namespace curlweave::runner {
namespace {

using test::containsText;

class RenderThreadsTest : public test::CliTest {};

// The probe fills each output row from an iteration of the suite: red is the suite's thread
// count, green 200 where the thread index was below it.
TEST_F(RenderThreadsTest, TheOptionWinsOverTheEnvironmentWhichWinsOverEveryCore) {
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    struct Case {
        std::vector<std::string> args;
        std::string environment;  // empty: unset
        int threads;
    };
    const Case cases[] = {
        {{"--threads", "3"}, "", 3},
        {{}, "5", 5},
        {{"--threads", "2"}, "5", 2},
        {{"--threads", "1"}, "", 1},
        {{}, "", inprocess::WorkerThreads::available()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            "render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-s", path("src.png"), "--set", "Show=Threads", "-f", "1-2",
            "-y",     "-o",       path("t_#.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run(args, {c.environment.empty()
                                      ? std::pair<std::string, std::string>{"-CURLWEAVE_THREADS", ""}
                                      : std::pair<std::string, std::string>{"CURLWEAVE_THREADS", c.environment}});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* file : {"t_1.png", "t_2.png"}) {
            const FileImage out = readImageFile(path(file));
            for (size_t i = 0; i < out.u8.size(); i += 4) {
                ASSERT_EQ(out.u8[i], std::min(255, c.threads)) << file << " expected " << c.threads;
                ASSERT_EQ(out.u8[i + 1], 200) << file << " pixel " << i / 4;
            }
        }
    }
}

TEST_F(RenderThreadsTest, AThreadCountOutOfRangeIsABadCommandLine) {
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    const std::vector<std::string> base = {"render",        "--plugin", CURLWEAVE_PROBE_PLUGIN, "-s",
                                           path("src.png"), "-o",       path("x.png")};
    for (const std::string value : {"0", "257", "two"}) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--threads", value});
        const auto r = run(args, {{"-CURLWEAVE_THREADS", ""}});
        EXPECT_EQ(r.status, 2) << value << ": " << r.err;
        EXPECT_TRUE(containsText(r.err, "--threads")) << r.err;
    }
    for (const std::string value : {"0", "300", "4x", "-2"}) {
        const auto r = run(base, {{"CURLWEAVE_THREADS", value}});
        EXPECT_EQ(r.status, 2) << value << ": " << r.err;
        EXPECT_TRUE(containsText(r.err, "CURLWEAVE_THREADS='" + value + "'")) << r.err;
    }
    EXPECT_FALSE(fileExists(path("x.png")));
}

// Frames are written on worker threads while the next ones render, but a write that fails is
// still one error with its status, the frames before it are in place, and no frame after it is
// reported or left under its final name.
TEST_F(RenderThreadsTest, AFailedWriteIsOneErrorAndNoLaterFrameIsWritten) {
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    for (const std::string threads : {"1", "4"}) {
        SCOPED_TRACE(threads + " threads");
        const std::string folder = path("out" + threads);
        std::filesystem::create_directories(folder + "/o_3.png/in_the_way");  // frame 3 cannot be moved into place
        const auto r = run({"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-s", path("src.png"), "-f", "1-8", "-y",
                            "--threads", threads, "-o", folder + "/o_#.png"});
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_TRUE(
            containsText(r.err, "curlweave: error: '" + folder + "/o_3.png': cannot move the finished file into place"))
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') - 2, 1) << r.err;  // two progress lines, one error
        EXPECT_TRUE(containsText(r.err, "frame 2 done")) << r.err;
        EXPECT_FALSE(containsText(r.err, "frame 3 done")) << r.err;
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"o_1.png", "o_2.png", "o_3.png"}));
    }
}

#ifdef CURLWEAVE_PLUGIN_PATH

// The real effect on one thread and on every core, in each render style, at each depth the
// renderer writes: the same bytes.
TEST_F(RenderThreadsTest, OneThreadWritesTheSameBytesAsEveryCoreInEveryStyle) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string extension;
    };
    const Case cases[] = {
        {"stroke", {"--set", "Render Style=Stroke / Ribbon"}, ".png"},
        {"filled", {"--set", "Render Style=Filled Closed Loop"}, ".png"},
        {"trail", {"--set", "Render Style=Accumulated Trail / 3D Ridges"}, ".png"},
        {"debug", {"--set", "Render Style=Nodes & Radius Debug"}, ".png"},
        {"deep", {"-d", "16", "--set", "Render Style=Accumulated Trail / 3D Ridges"}, ".png"},
        {"float", {"--set", "Render Style=Filled Closed Loop"}, ".exr"},
        {"halo", {"--set", "Domain Mode=Outside (Exterior Halo)", "--full-extent"}, ".png"},
    };
    for (const Case& c : cases) {
        for (const std::string threads : {"1", "all"}) {
            std::vector<std::string> args = {"render",
                                             "--plugin",
                                             CURLWEAVE_PLUGIN_PATH,
                                             "--size",
                                             "192x108",
                                             "-f",
                                             "1-5",
                                             "-q",
                                             "-o",
                                             path(c.name + "_" + threads + "_#" + c.extension)};
            if (threads != "all") args.insert(args.end(), {"--threads", threads});
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = run(args, {{"-CURLWEAVE_THREADS", ""}});
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        }
        for (int f = 1; f <= 5; ++f) {
            const std::string one = path(test::numbered(c.name + "_1_", f, c.extension));
            const std::string all = path(test::numbered(c.name + "_all_", f, c.extension));
            EXPECT_EQ(readWholeFile(one), readWholeFile(all)) << c.name << " frame " << f;
        }
    }
}

#endif

}  // namespace
}  // namespace curlweave::runner
