// Fuzzes the renderer's image readers: the bytes of a PNG, EXR, TIFF, DPX or JPEG file, read the
// way a source, collider or interference layer is read (a file under its extension, through the
// signature and header checks, then the library's decoder).
//
// Every input is either refused with a RunnerError or read; anything else (a crash, another
// exception) is a finding. What is read must keep the readers' promises: a size within the
// image limit, exactly one sample buffer of width x height x 4 samples of the stated type, a
// display window within the limit too, and the frame as a layer holding the display window.
//
// The first byte picks the extension (modulo 5: png, exr, tif, dpx, jpg); the rest is the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "runner/image_io.h"
#include "runner/image_limits.h"
#include "runner/runner_error.h"

namespace curlweave::fuzz {
namespace {

const char* const kExtensions[] = {"png", "exr", "tif", "dpx", "jpg"};

// One scratch folder per process (libFuzzer may run several side by side), removed at exit.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        char name[] = "/tmp/curlweave-image-fuzz-XXXXXX";
        requireThat(::mkdtemp(name) != nullptr, "a scratch folder can be made", "start-up");
        path = name;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path;
}

size_t samplesHeld(const runner::FileImage& image) { return image.u8.size() + image.u16.size() + image.f32.size(); }

size_t samplesOfType(const runner::FileImage& image) {
    switch (image.sampleType) {
        case runner::SampleType::U8: return image.u8.size();
        case runner::SampleType::U16: return image.u16.size();
        case runner::SampleType::F32: return image.f32.size();
    }
    return 0;
}

void checkImage(const runner::FileImage& image, const char* context) {
    requireThat(runner::imageSizeAcceptable(static_cast<uint64_t>(image.width), static_cast<uint64_t>(image.height)),
                "an image read is within the image limit", context);
    requireThat(samplesOfType(image) == image.sampleCount(), "the samples fill width x height x 4 of the stated type",
                context);
    requireThat(samplesHeld(image) == image.sampleCount(), "only the stated type's buffer holds samples", context);
}

int runOne(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = scratchFolder() + "/input." + kExtensions[data[0] % 5];
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
        requireThat(static_cast<bool>(out), "the input file can be written", "set-up");
    }
    try {
        const runner::StoredImage stored = runner::readStoredImage(path);
        checkImage(stored.image, "the file as stored");
        const runner::FileImage& s = stored.image;
        if (s.displayWidth > 0 || s.displayHeight > 0)
            requireThat(runner::imageSizeAcceptable(static_cast<uint64_t>(s.displayWidth), static_cast<uint64_t>(s.displayHeight)),
                        "a display window read is within the image limit", "the file as stored");
        const runner::FileImage frame = runner::readImageFile(path);
        checkImage(frame, "the file as a layer");
        requireThat(frame.width == s.frameWidth() && frame.height == s.frameHeight(), "a layer is its file's display window",
                    "the file as a layer");
        requireThat(frame.sampleType == s.sampleType, "a layer keeps its file's sample type", "the file as a layer");
    } catch (const runner::RunnerError& e) {
        requireThat(e.status() == runner::ExitStatus::InputFile, "a refused image is an input-file error", e.what());
    }
    return 0;
}

}  // namespace
}  // namespace curlweave::fuzz

// OpenImageIO's PNG reader leaks its error text when libpng jumps out of a failed read (a copy
// made by ImageInput::geterror is skipped by the longjmp): the library's fault, not the
// renderer's, reported once per damaged PNG.
extern "C" const char* __lsan_default_suppressions() { return "leak:OpenImageIO_v2_4::ImageInput::geterror\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    curlweave::fuzz::quietLogs();
    curlweave::fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return curlweave::fuzz::runOne(data, size); }
