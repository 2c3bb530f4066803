// Output files in a folder someone else can write to: links and files planted where a render
// would write are never followed or reused, whatever writes the file (the image library for
// each format, ffmpeg for a video), and no temporary file is left after success or failure.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "runner/child_process.h"
#include "runner/image_io.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"
#include "runner/video_io.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

constexpr const char* kVictimText = "precious";

class OutputFilesTest : public test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::ofstream(path("victim")) << kVictimText;
    }
    // A link at name (in the scratch folder) to the victim.
    void plant(const std::string& name) { ASSERT_EQ(::symlink(path("victim").c_str(), path(name).c_str()), 0) << name; }
    // Names a writer might guess for final's temporary file, this process's id among them.
    std::vector<std::string> guessableNames(const std::string& stem, const std::string& ext) {
        const std::string pid = std::to_string(::getpid());
        return {"." + stem + ".part" + pid + ext, "." + stem + ".part" + ext, "." + stem + ext + ".tmp", stem + ext + ".tmp"};
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    void expectVictimUntouched() const {
        EXPECT_EQ(curlweave::test::readFile(path("victim")), kVictimText);
        struct stat st {};
        ASSERT_EQ(::lstat(path("victim").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    bool isRegularFile(const std::string& name) const {
        struct stat st {};
        return ::lstat(path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // A one-pixel, one-frame video through encoder.
    static void oneFrameVideo(const std::string& encoder, const std::string& out, std::vector<uint8_t> rgba) {
        VideoWriter writer(encoder, out, 1, 1, 24.0, 1);
        FileImage frame;
        frame.width = frame.height = 1;
        frame.u8 = std::move(rgba);
        writer.addFrame(0, frame);
        writer.finish();
    }
    // Stand-ins for ffmpeg live in a folder of their own, out of the way of entries().
    std::string script(const std::string& name, const std::string& body) {
        std::filesystem::create_directories(path("bin"));
        const std::string file = path("bin/" + name);
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
        return file;
    }
};

TEST_F(OutputFilesTest, EveryImageFormatReplacesALinkAtItsNameAndFollowsNoLinkAtAGuessableOne) {
    const struct {
        const char* ext;
        SampleType type;
    } cases[] = {{".png", SampleType::U8}, {".exr", SampleType::F32}, {".tif", SampleType::U16},
                 {".dpx", SampleType::U16}, {".jpg", SampleType::U8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::string name = std::string("f") + c.ext;
        plant(name);  // with -y a render replaces what is there: the link itself, not its target
        std::set<std::string> planted = {"victim"};
        for (const std::string& guess : guessableNames("f", c.ext)) {
            plant(guess);
            planted.insert(guess);
        }
        writeImageFile(path(name), test::patternImage(5, 3, c.type));
        expectVictimUntouched();
        EXPECT_TRUE(isRegularFile(name));
        EXPECT_EQ(readImageFile(path(name)).width, 5);
        planted.insert(name);
        EXPECT_EQ(entries(), planted);  // nothing else: no temporary left
        for (const std::string& entry : planted)
            if (entry != "victim") std::filesystem::remove(path(entry));
    }
}

TEST_F(OutputFilesTest, TemporaryNamesAreUnpredictableAndTheFileIsNewAndGoesWithItsOwner) {
    {
        PendingFile a(path("f.png")), b(path("f.png"));
        EXPECT_NE(a.temporaryPath(), b.temporaryPath());
        EXPECT_EQ(std::filesystem::path(a.temporaryPath()).parent_path(), dir_);  // renamed within one file system
        for (const PendingFile* p : {&a, &b}) {
            struct stat st {};
            ASSERT_EQ(::fstat(p->fd(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_nlink, 1u);  // made here, not an existing file linked in
        }
    }
    EXPECT_EQ(entries(), std::set<std::string>{"victim"});
}

TEST_F(OutputFilesTest, AFailedWriteLeavesNoTemporaryAndAnExclusiveCreateRefusesWhatIsPlanted) {
    // JPEG takes no float samples: the write fails after its temporary file was made.
    EXPECT_THROW(writeImageFile(path("f.jpg"), test::patternImage(2, 2, SampleType::F32)), RunnerError);
    EXPECT_THROW(writeImageFile(path("no/such/folder/f.png"), test::patternImage(2, 2, SampleType::U8)), RunnerError);
    EXPECT_EQ(entries(), std::set<std::string>{"victim"});
    plant("link.bin");
    std::ofstream(path("there.bin")) << "there";
    for (const char* name : {"link.bin", "there.bin"}) {
        try {
            writeWholeFile(path(name), {1, 2, 3}, name);
            ADD_FAILURE() << name;
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::OutputWrite);
        }
    }
    expectVictimUntouched();
    EXPECT_EQ(curlweave::test::readFile(path("there.bin")), "there");
}

TEST_F(OutputFilesTest, FfmpegWritesTheFileMadeForItWhateverIsPlantedInTheFolder) {
    // The stand-in writes where it is told, as ffmpeg does, and keeps its arguments.
    const std::string encoder =
        script("enc", "printf '%s\\n' \"$@\" > \"" + path("bin/args") + "\"\nfor last; do :; done\n/bin/cat > \"$last\"\n");
    plant("movie.mp4");
    for (const std::string& guess : guessableNames("movie", ".mp4")) plant(guess);
    const std::string silent = script("silent", "/bin/cat > /dev/null\n");
    const std::set<std::string> before = entries();
    oneFrameVideo(encoder, path("movie.mp4"), {9, 8, 7, 255});
    expectVictimUntouched();
    EXPECT_TRUE(isRegularFile("movie.mp4"));
    EXPECT_EQ(readWholeFile(path("movie.mp4")), (std::vector<uint8_t>{9, 8, 7, 255}));
    const std::string args = curlweave::test::readFile(path("bin/args"));
    EXPECT_NE(args.find("-f\nmp4\n/dev/fd/3\n"), std::string::npos) << args;  // no name of its own
    EXPECT_EQ(args.find(dir_), std::string::npos) << args;
    EXPECT_EQ(entries(), before);  // the links stay links; nothing else is left

    // A program that writes nothing at all: an error, and still no temporary.
    try {
        oneFrameVideo(silent, path("empty.mp4"), {1, 2, 3, 255});
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::FfmpegFailed);
        EXPECT_NE(std::string(e.what()).find("without writing the file"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries(), before);
}

// Each container through the real program: MP4's faststart pass reads the file back through
// the same inherited descriptor.
TEST_F(OutputFilesTest, RealFfmpegWritesEveryContainerThroughItsDescriptor) {
    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const char* ext : {".mp4", ".mov", ".gif"}) {
        SCOPED_TRACE(ext);
        const std::string name = std::string("clip") + ext;
        plant(name);
        for (const std::string& guess : guessableNames("clip", ext)) plant(guess);
        const SampleType type = std::string(ext) == ".mov" ? SampleType::U16 : SampleType::U8;
        {
            VideoWriter writer(ffmpeg, path(name), 16, 16, 10.0, 3);
            for (int k = 0; k < 3; ++k) writer.addFrame(k, test::patternImage(16, 16, type));
            writer.finish();
        }
        expectVictimUntouched();
        EXPECT_TRUE(isRegularFile(name));
        VideoReader reader(ffmpeg, path(name));
        EXPECT_TRUE(reader.hasFrame(3));
        EXPECT_FALSE(reader.hasFrame(4));
    }
}

}  // namespace
}  // namespace curlweave::runner
