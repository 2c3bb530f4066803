// Input no honest user gives: FIFOs, devices, sockets and folders where a file belongs, headers
// promising huge pictures, sparse giants, damaged checksums, presets nested or numbered beyond
// reason. Each is refused promptly, in one line, with its status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "e2e_support.h"
#include "runner/colour_spaces.h"
#include "runner/image_limits.h"
#include "runner/param_settings.h"
#include "runner/preset_file.h"
#include "runner/runner_error.h"
#include "runner/video_io.h"

namespace curlweave::runner {
namespace {

using test::containsText;

// Shared by errorOf and runWithin. It bounds a hang and is no speed target: refusals should come
// long before it, so that a slow machine does not fail the tests.
constexpr auto kPatience = std::chrono::seconds(20);

// The error the work throws (status and message), failing rather than hanging when it blocks:
// a reader stuck on a FIFO is let go by opening and closing the FIFO's other end.
RunnerError errorOf(const std::string& fifo, const std::function<void()>& work) {
    // The async policy forces a thread of its own. Left to choose, the library could defer the
    // work until get(), and the wait below could not time out.
    auto done = std::async(std::launch::async, [&] {
        try {
            work();
        } catch (const RunnerError& e) {
            return e;
        }
        // Work that throws nothing comes back as status Ok, which fails the caller's check for an
        // error status. An exception of another type passes through get() to the test.
        return RunnerError(ExitStatus::Ok, "accepted");
    });
    if (done.wait_for(kPatience) == std::future_status::timeout) {
        ADD_FAILURE() << "still waiting on " << fifo;
        // The stuck thread has to end before this function can, because the future waits for it on
        // destruction. The loop repeats because the reader may open the FIFO more than once.
        while (done.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
            // With O_NONBLOCK, opening for writing fails at once when no reader is there, so this
            // thread cannot get stuck too. When a reader is waiting, the open lets it go on and
            // the close gives it end of file.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    return done.get();
}

// The table the preset tests are judged against. Its name is the key used in their JSON, and its
// range of 0.5 to 50 is what makes a finite number such as 1e308 a bad value.
ParamTable oneSlider() {
    ParamInfo slider;
    slider.index = 7;
    slider.kind = ParamKind::FloatSlider;
    slider.name = "Line Width (px)";
    slider.validMin = 0.5;
    slider.validMax = 50;
    slider.defaultValue = 2;
    return {slider};
}

class HostileInputTest : public test::CliTest {
protected:
    // No writer opens the FIFO, so a reader that opens it in the plain blocking way waits for
    // ever. That is the hang these tests look for.
    std::string fifo(const std::string& name) {
        EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0) << name;
        return path(name);
    }
    std::string socketFile(const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the field holds keeps the final zero from the cleared
        // address, so the path stays terminated.
        std::strncpy(address.sun_path, path(name).c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path(name);
        ::close(fd);  // the socket file stays
        return path(name);
    }
    // Runs the executable, killing it (and failing) when it outlives our patience.
    test::CliResult runWithin(const std::vector<std::string>& args) {
        const int pid = test::startCurlweave(args, dir_);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            // Cleared on each turn: with WNOHANG, waitid also returns 0 when the child is still
            // running, and a process ID of 0 in info is what tells that case apart.
            siginfo_t info{};
            // WNOWAIT only looks at the exited child and leaves it to be reaped, so that
            // waitCurlweave can still collect its status and output.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return test::waitCurlweave(pid, dir_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "curlweave still running";
        ::kill(pid, SIGKILL);
        // The killed child is still waited for, which reaps it and gives the caller a result to
        // look at.
        return test::waitCurlweave(pid, dir_);
    }
};

// Every reader: images (source, collider, interference, a sequence's frame), presets and looks,
// the $OCIO config and video inputs.
TEST_F(HostileInputTest, AFifoIsRefusedByEveryReaderWithoutWaitingForAWriter) {
    struct Case {
        std::string file;
        std::function<void(const std::string&)> read;
    };
    // Captured by reference in the preset case, so it has to outlive the loop that runs the cases.
    const ParamTable table = oneSlider();
    const std::vector<Case> cases = {
        {"in.png", [](const std::string& p) { readStoredImage(p); }},
        {"in.exr", [](const std::string& p) { readStoredImage(p); }},
        {"in.tif", [](const std::string& p) { readImageFile(p); }},
        {"preset.json",
         [&](const std::string& p) {
             ParamSettings settings;
             applyPresetFile(p, table, settings);
         }},
        {"studio.ocio",
         [](const std::string& p) {
             ::setenv("OCIO", p.c_str(), 1);
             // The variable belongs to the whole process, so it is removed on both paths, with and
             // without an exception. Left set, it would point later tests at a FIFO.
             try {
                 ColourSpaces::fromEnvironment();
             } catch (...) {
                 ::unsetenv("OCIO");
                 throw;
             }
             ::unsetenv("OCIO");
         }},
        {"clip.mp4", [](const std::string& p) { VideoReader reader("ffmpeg", p); }},
    };
    for (const Case& c : cases) {
        const std::string name = fifo(c.file);
        // Run through errorOf, since a reader that opens the FIFO would otherwise block the whole
        // test program.
        const RunnerError e = errorOf(name, [&] { c.read(name); });
        EXPECT_EQ(e.status(), ExitStatus::InputFile) << c.file << ": " << e.what();
        EXPECT_TRUE(containsText(e.what(), "'" + name + "'")) << e.what();
        // The kind of file must be named. A general read error would have the same status but
        // would not tell the user what is wrong.
        EXPECT_TRUE(containsText(e.what(), "not a regular file (a FIFO)")) << e.what();
    }
}

TEST_F(HostileInputTest, FoldersDevicesAndSocketsAreNamedForWhatTheyAre) {
    std::filesystem::create_directory(path("folder.png"));
    // The links have the extensions the readers expect but lead to devices, so the check has to
    // judge the target and not the link.
    std::filesystem::create_symlink("/dev/null", path("null.png"));
    // /dev/zero has no end: a reader that took it for a preset and read to the end of file would
    // not come back.
    std::filesystem::create_symlink("/dev/zero", path("zero.json"));
    struct Case {
        std::string file;
        std::string kind;
        bool preset;
    };
    // The sockets are made while this list is built, the folder and links above, so each path
    // exists before the loop reads it.
    const std::vector<Case> cases = {
        {path("folder.png"), "(a folder)", false},
        {path("null.png"), "(a device)", false},
        {path("zero.json"), "(a device)", true},
        {socketFile("sock.json"), "(a socket)", true},
        {socketFile("sock.png"), "(a socket)", false},
    };
    const ParamTable table = oneSlider();
    for (const Case& c : cases) {
        try {
            ParamSettings settings;
            if (c.preset) applyPresetFile(c.file, table, settings);
            else readStoredImage(c.file);
            ADD_FAILURE() << c.file << " accepted";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile) << e.what();
            EXPECT_TRUE(containsText(e.what(), "not a regular file " + c.kind)) << e.what();
        }
    }
}

// End to end: whichever layer the FIFO stands for, one line and status 3, promptly.
TEST_F(HostileInputTest, AFifoAsAnyLayerEndsTheRenderWithOneLine) {
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    // Frame 1 is a good picture and frame 2 a FIFO, so in the sequence case the fault lies in a
    // later frame and not in the first file.
    writeImageFile(path("seq_1.png"), test::blockImage8(8, 6, 1));
    fifo("seq_2.png");
    fifo("layer.png");
    // -q is needed for the count of lines below, as the error should be the one line printed.
    const std::vector<std::string> probe = {"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q", "-y"};
    const std::vector<std::vector<std::string>> cases = {
        {"-s", path("layer.png"), "-o", path("o.png")},
        {"-s", path("src.png"), "-c", path("layer.png"), "-o", path("o.png")},
        {"-s", path("src.png"), "-i", path("layer.png"), "-o", path("o.png")},
        {"-s", path("seq_#.png"), "-f", "1-2", "-o", path("o_#.png")},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = probe;
        args.insert(args.end(), extra.begin(), extra.end());
        // Through runWithin, as a render that waits on the FIFO would not end by itself.
        const test::CliResult r = runWithin(args);
        // The second argument of each case is its source path, enough to tell most cases apart in
        // a failure.
        EXPECT_EQ(r.status, 3) << extra[1] << ": " << r.err;
        EXPECT_TRUE(containsText(r.err, "not a regular file (a FIFO)")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A value nested tens of thousands of levels deep used to overflow the stack when it was
// printed; now any nesting past the bound is refused while parsing, as a bad preset.
TEST_F(HostileInputTest, PresetsNestedPastTheBoundAreBadPresetsNamingTheFile) {
    // Builds nested text: two levels of '[' around nothing give [[]], and two of '{' around 1 give
    // {"a":{"a":1}}. The opening brace needs a key to be valid JSON, hence the special case.
    const auto nested = [](int levels, char open, char close, const std::string& inner) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
        text += inner;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    // Levels around the value count too. The fourth body has 64 brackets inside two objects, 66
    // levels in all, so it is just past the bound. The last is no object at all, yet its depth is
    // what must be reported.
    const std::vector<std::string> bodies = {
        "{\"Line Width (px)\": " + nested(100000, '[', ']', "") + "}",
        "{\"Line Width (px)\": " + nested(100000, '{', '}', "1") + "}",
        "{\"Line Width (px)\": {\"keys\": [[1, " + nested(70, '[', ']', "2") + "], [2, 3]]}}",
        "{\"Line Width (px)\": {\"interpolation\": " + nested(64, '[', ']', "") + ", \"keys\": [[1, 2], [2, 3]]}}",
        nested(100000, '[', ']', ""),
    };
    const ParamTable table = oneSlider();
    for (const std::string& body : bodies) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read. Each body replaces the one before.
        std::ofstream(path("deep.json")) << body;
        try {
            ParamSettings settings;
            applyPresetFile(path("deep.json"), table, settings);
            ADD_FAILURE() << body.substr(0, 80);
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::Parameter);
            // The whole message is compared, so the value itself, up to hundreds of thousands of
            // characters, cannot have been quoted in it.
            EXPECT_EQ(std::string(e.what()), "preset '" + path("deep.json") + "': values nested more than 64 levels deep");
        }
    }
    // Nesting within the bound parses, and the value is then judged (and quoted briefly).
    std::ofstream(path("deep.json")) << "{\"Line Width (px)\": " + nested(60, '[', ']', "") + "}";
    // Here 60 brackets inside one object make 61 levels, within the bound, so the error has to
    // come from judging the value and must name the parameter.
    try {
        ParamSettings settings;
        applyPresetFile(path("deep.json"), table, settings);
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::Parameter);
        EXPECT_TRUE(containsText(e.what(), "parameter 'Line Width (px)': '[[[[")) << e.what();
        // The value alone is 120 brackets; the limit holds the message to a readable length.
        EXPECT_LT(std::strlen(e.what()), 300u) << e.what();
    }
}

TEST_F(HostileInputTest, NumbersBeyondDoubleRangeAndNonNumbersAreBadPresetsNamingTheFile) {
    // Several kinds of bad number: beyond the range of a double (1e400), integers too long for 64
    // bits, words that are not JSON numbers, and 1e308, which a double can hold but the slider's
    // range cannot. Some stand as a key's time or value, so keyframes are covered as well.
    const std::vector<std::string> values = {
        "1e400", "-1e400", "{\"keys\": [[1e400, 2], [3, 4]]}", "{\"keys\": [[-1e999, 2], [3, 4]]}",
        "123456789012345678901234567890", "-123456789012345678901234567890", "NaN", "Infinity", "-Infinity", "nan",
        "{\"keys\": [[NaN, 2], [3, 4]]}", "1e308", "{\"keys\": [[1, 1e400]]}",
    };
    const ParamTable table = oneSlider();
    for (const std::string& value : values) {
        std::ofstream(path("num.json")) << "{\"Line Width (px)\": " << value << "}";
        try {
            ParamSettings settings;
            applyPresetFile(path("num.json"), table, settings);
            ADD_FAILURE() << value << " accepted";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::Parameter) << value << ": " << e.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the preset's name.
            EXPECT_EQ(std::string(e.what()).rfind("preset '" + path("num.json") + "': ", 0), 0u) << e.what();
        }
    }
    // The same through the executable: status 4, not an internal error.
    std::ofstream(path("num.json")) << R"({"Fail At Frame": {"keys": [[1e400, 2], [3, 4]]}})";
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    const test::CliResult r = run({"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q", "-s", path("src.png"), "--preset",
                                   path("num.json"), "-o", path("o.png")});
    EXPECT_EQ(r.status, 4) << r.err;
    // Fail At Frame is a parameter of the probe plug-in, so the name is known and the number is
    // what gets refused.
    EXPECT_TRUE(containsText(r.err, "preset '" + path("num.json") + "': a number out of range")) << r.err;
}

TEST_F(HostileInputTest, AnOversizedPresetIsRefusedBeforeItIsRead) {
    const int fd = ::open(path("huge.json").c_str(), O_CREAT | O_WRONLY, 0600);
    // 3 × 2^30 bytes is past the range of a 32-bit int, hence the off_t before the shift. The file
    // is a hole, so it takes almost no disk space.
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
    try {
        ParamSettings settings;
        applyPresetFile(path("huge.json"), oneSlider(), settings);
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        // The file is a regular one, so this is a bad preset and not an unreadable input: status
        // Parameter, where the FIFO and device cases give InputFile.
        EXPECT_EQ(e.status(), ExitStatus::Parameter);
        EXPECT_EQ(std::string(e.what()), "preset '" + path("huge.json") + "': larger than a preset can be (64 MiB)");
    }
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. It starts from all ones and is
// inverted at the end, so empty input gives 0.
uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Through uint8_t first, because a char above 0x7F may be negative and would spread its
        // sign into the upper bits.
        crc ^= static_cast<uint8_t>(c);
        // The subtraction gives a mask of all ones when the low bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Bytes of a PNG chunk: length, type, data, CRC.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    const auto be32 = [&](uint32_t v) {
        // Most significant byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
        for (int s = 24; s >= 0; s -= 8) chunk += static_cast<char>((v >> s) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    chunk += type + data;
    // The CRC covers type and data but not the length. It has to be right here, so that the header
    // is refused for its size and not for its checksum.
    be32(crc32Of(type + data));
    return chunk;
}

// Signature, a valid IHDR for the given size and the first 8 bytes of an IDAT chunk. No pixel data
// follows, so a reader has only the header to judge by.
std::string pngHeader(uint32_t width, uint32_t height) {
    std::string ihdr;
    for (const uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
    // The explicit length keeps the zero bytes, at which a plain string literal would end. With
    // width and height they make the 13 bytes of an IHDR.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    // Then the start of an image data chunk of 2 GB (the rest of the file: the hole).
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + std::string("\x7f\xff\x00\x00IDAT", 8);
}

// A file of `size` bytes beginning with `start`, the rest a hole (no disk, no memory).
void sparseFile(const std::string& name, const std::string& start, off_t size) {
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // A failed ASSERT leaves this helper only and not the test that called it; the test then goes
    // on and reports its own failures.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // Extends the file with zero bytes that take no space. The size must not be smaller than the
    // start, which would be cut.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The highest resident memory of the whole process so far, in kilobytes on Linux. The value does
// not go down, so callers compare two readings to see how far the work between them raised it.
long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Nothing is read at length before the signature and the header's size are checked: giant
// sparse files are refused in moments, within a little memory, saying why.
TEST_F(HostileInputTest, GiantFilesAreRefusedAtTheirSignatureOrHeader) {
    struct Case {
        std::string name;
        std::string start;
        off_t size;
        std::string why;
    };
    // As off_t, so that 30 × 2^30 bytes does not overflow an int.
    const off_t gb = off_t{1} << 30;
    // The extension decides which signature is expected, so JPEG bytes in a .png are refused. 9000
    // x 9000 is 81000000 pixels and over the limit for the area, while 40000 x 8 is only 320000
    // and is caught by the limit for one side.
    const std::vector<Case> cases = {
        {"zeros.png", "", 3 * gb, "not a readable PNG file: it does not begin with the PNG signature"},
        {"zeros.exr", "", 30 * gb, "not a readable EXR file: it does not begin with the EXR signature"},
        {"zeros.tif", "", 30 * gb, "not a readable TIFF file: it does not begin with the TIFF signature"},
        {"zeros.dpx", "", 30 * gb, "not a readable DPX file: it does not begin with the DPX signature"},
        {"zeros.jpg", "", 30 * gb, "not a readable JPEG file: it does not begin with the JPEG signature"},
        {"jpeg.png", "\xFF\xD8\xFF\xE0", 1024, "it does not begin with the PNG signature"},
        {"big.png", pngHeader(9000, 9000), 30 * gb, "the image is 9000x9000 pixels, over the limit of 67108864 pixels (8192 x 8192)"},
        {"wide.png", pngHeader(40000, 8), 3 * gb, "the image is 40000x8 pixels, wider or taller than the limit of 32768 pixels"},
        {"empty.png", pngHeader(0, 0), 1024, "not a readable PNG file"},
        {"nothing.png", "", 0, "it does not begin with the PNG signature"},
    };
    for (const Case& c : cases) {
        sparseFile(path(c.name), c.start, c.size);
        // Read just before the file is opened, so that memory used by earlier cases is not counted
        // against this one.
        const long before = peakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        try {
            readImageFile(path(c.name));
            ADD_FAILURE() << c.name << " accepted";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile) << e.what();
            EXPECT_TRUE(containsText(e.what(), "'" + path(c.name) + "': ")) << e.what();
            EXPECT_TRUE(containsText(e.what(), c.why)) << c.name << ": " << e.what();
        }
        // Reading 3 to 30 GB, even out of a hole, would take longer or need more memory than this,
        // so both limits show that the file was not read through.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << c.name;
        std::filesystem::remove(path(c.name));
    }
}

// A DPX header's own layout fields are held to the file's length before the library sees them:
// it allocates the user-data block the header gives (a 4 GB one was found by the fuzzer).
TEST_F(HostileInputTest, ADpxHeaderPromisingMoreThanTheFileIsRefused) {
    OIIO::ImageSpec spec(4, 4, 3, OIIO::TypeDesc::UINT16);
    // 4 x 4 pixels of three channels make 48 samples.
    const std::vector<uint16_t> pixels(48, 30000);
    auto out = OIIO::ImageOutput::create(path("good.dpx"));
    ASSERT_TRUE(out && out->open(path("good.dpx"), spec) && out->write_image(OIIO::TypeDesc::UINT16, pixels.data()));
    // Closed before the file is read back, so that the header and pixels are complete on disk.
    out->close();
    const std::string good = curlweave::test::readFile(path("good.dpx"));
    // The farthest patch below writes bytes 32 to 35, so the file needs at least 36.
    ASSERT_GT(good.size(), 36u);
    // The untouched file has to read well; otherwise the refusals below would prove nothing about
    // the patched fields.
    EXPECT_NO_THROW(readImageFile(path("good.dpx")));
    // A DPX file begins with SDPX when its numbers are big-endian and with XPDS when they are
    // little-endian. Patches have to follow the order the library wrote.
    const bool bigEndian = good[0] == 'S';
    // Returns a copy with one 32-bit field replaced, so each case has a single fault. The first
    // byte takes the top 8 bits in a big-endian file and the lowest 8 in a little-endian one.
    const auto patched = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<size_t>(k)] = static_cast<char>((value >> (bigEndian ? 24 - 8 * k : 8 * k)) & 0xFF);
        return bytes;
    };
    struct Case {
        std::string name, bytes, why;
    };
    // Byte 32 holds the size of the user data and byte 4 the offset of the image data; the
    // messages give the patched values in decimal, 0xFFFFFF00 being 4294967040. The third copy
    // ends at byte 20, before the user-data field.
    const std::vector<Case> cases = {
        {"user.dpx", patched(32, 0xFFFFFF00u), "user-data block of 4294967040 bytes"},
        {"offset.dpx", patched(4, 0x7FFFFFF0u), "puts the image data at byte 2147483632"},
        {"short.dpx", good.substr(0, 20), "the DPX header is cut short"},
    };
    for (const Case& c : cases) {
        {
            // The inner block closes the stream, so the bytes are on disk before readImageFile
            // opens the file.
            std::ofstream file(path(c.name), std::ios::binary);
            file << c.bytes;
        }
        const long before = peakKilobytes();
        try {
            readImageFile(path(c.name));
            ADD_FAILURE() << c.name << " accepted";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile) << e.what();
            EXPECT_TRUE(containsText(e.what(), c.why)) << c.name << ": " << e.what();
        }
        // An allocation of the promised size, filled in, would raise the peak far beyond these 64
        // MiB.
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << c.name;
    }
}

// The display window is held to the same limit as the pixels (an EXR's header may promise a
// frame far larger than its data).
TEST_F(HostileInputTest, AnExrDisplayWindowOverTheLimitIsRefusedAtItsHeader) {
    OIIO::ImageSpec spec(2, 2, 4, OIIO::TypeDesc::FLOAT);
    // The data stays 2 x 2, only 16 floats, while the display window claims 10000 x 10000, or
    // 100000000 pixels. A check of the data size alone would let the file through.
    spec.full_width = 10000;
    spec.full_height = 10000;
    const std::vector<float> pixels(16, 0.5f);
    auto out = OIIO::ImageOutput::create(path("window.exr"));
    ASSERT_TRUE(out && out->open(path("window.exr"), spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    out->close();
    try {
        readImageFile(path("window.exr"));
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::InputFile);
        EXPECT_TRUE(containsText(e.what(), "the display window is 10000x10000 pixels, over the limit of 67108864 pixels")) << e.what();
    }
    // Ties the constant to the 67108864 spelled out in the expected messages: raising the limit
    // means changing those texts as well.
    EXPECT_EQ(kMaxImagePixels, uint64_t{8192} * 8192);
}

// The output side of the one limit: an effect whose output (the layer and its halo) would pass
// it is stopped with the size and the limit, not with the plug-in's out-of-memory error.
TEST_F(HostileInputTest, AnOutputOverTheImageLimitIsNamedWithItsSize) {
    writeImageFile(path("src.png"), test::blockImage8(8, 6, 1));
    struct Case {
        int halo;
        int status;
        std::string mentions;
    };
    // The expected sizes add the halo to both sides of the 8 x 6 source: 8 + 2 × 4092 = 8192 by 6
    // + 2 × 4092 = 8190, or 67092480 pixels, just within the limit. A halo of 4100 gives 67354848,
    // just over it, and 20000 passes the limit for one side.
    const std::vector<Case> cases = {
        {4092, 0, ""},  // 8192 x 8190: at the limit
        {4100, 4, "frame 1: the effect's output would be 8208x8206 pixels, over the limit of 67108864 pixels (8192 x 8192)"},
        {20000, 4, "frame 1: the effect's output would be 40008x40006 pixels, wider or taller than the limit of 32768 pixels"},
    };
    for (const Case& c : cases) {
        const test::CliResult r = run({"render", "--plugin", CURLWEAVE_PROBE_PLUGIN, "-q", "-y", "-s", path("src.png"), "--set",
                                       "Halo=" + std::to_string(c.halo), "-o", path("o.png")});
        EXPECT_EQ(r.status, c.status) << c.halo << ": " << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(containsText(r.err, c.mentions)) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// Offsets of every chunk of a PNG: {type, offset of its length field, data length}.
struct PngChunkAt {
    std::string type;
    size_t at;
    // The data alone; the whole chunk is 12 bytes longer, with its length, type and CRC fields of
    // 4 bytes each.
    uint32_t length;
};
std::vector<PngChunkAt> pngChunks(const std::string& bytes) {
    std::vector<PngChunkAt> chunks;
    // Starts behind the 8-byte signature and goes on while an empty chunk of 12 bytes would still
    // fit, so the fixed fields read below lie inside the string.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        // As unsigned bytes, since a negative char would spoil the length put together from them.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        const uint32_t length = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        chunks.push_back({bytes.substr(at + 4, 4), at, length});
        at += 12 + length;
    }
    return chunks;
}

// Every chunk's CRC counts, the image data's (IDAT) too, first and last of several.
TEST_F(HostileInputTest, APngWithAWrongChunkCrcIsRefused) {
    // Large and 16 bits deep, so that the image data is spread over several IDAT chunks.
    writeImageFile(path("good.png"), test::patternImage(600, 400, SampleType::U16));
    const std::string good = curlweave::test::readFile(path("good.png"));
    const std::vector<PngChunkAt> chunks = pngChunks(good);
    std::vector<size_t> idats;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT") idats.push_back(i);
    // How the data is split is up to the PNG writer, so it is checked here: with one IDAT, first
    // and last would be the same chunk.
    ASSERT_GE(idats.size(), 2u) << "the fixture needs several IDAT chunks";
    EXPECT_NO_THROW(readImageFile(path("good.png")));
    // Index 0 is the IHDR chunk, which a PNG has to begin with; the others are the two ends of the
    // image data.
    for (const size_t index : {size_t{0}, idats.front(), idats.back()}) {
        const PngChunkAt& chunk = chunks[index];
        std::string bad = good;
        // Skips length and type (8 bytes) and the data to reach the CRC. For IHDR at 8 with 13
        // data bytes that is 8 + 8 + 13 + 3 = 32. One bit of the CRC is flipped and the data stays
        // intact, so nothing but the CRC check can object.
        bad[chunk.at + 8 + chunk.length + 3] ^= 0x01;  // the CRC's last byte
        std::ofstream(path("bad.png"), std::ios::binary) << bad;
        try {
            readImageFile(path("bad.png"));
            ADD_FAILURE() << chunk.type << " at " << chunk.at << " accepted";
        } catch (const RunnerError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InputFile);
            EXPECT_TRUE(containsText(e.what(), "CRC")) << e.what();
        }
    }
}

}  // namespace
}  // namespace curlweave::runner
