// Writing file images through OpenImageIO, each format with the settings and colour metadata a
// pipeline expects of it.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/image_io.h"
#include "runner/image_library.h"
#include "runner/pending_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

constexpr int kPngFilterSub = 16;  // libpng's filter flags
constexpr int kPngFilterUp = 32;

[[noreturn]] void internal(const std::string& name, const std::string& why) {
    throw RunnerError(ExitStatus::Internal, "'" + name + "': " + why);
}

// RGB of every RGBA pixel, for the formats that keep no alpha.
template <typename T>
std::vector<T> withoutAlpha(const std::vector<T>& rgba) {
    std::vector<T> rgb(rgba.size() / 4 * 3);
    for (size_t p = 0, n = rgba.size() / 4; p < n; ++p)
        for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = rgba[p * 4 + c];
    return rgb;
}

// 16-bit samples to the nearest of 1024 steps, each given as the 16-bit value whose top ten
// bits are that step (the step's bits repeated below them): the library keeps a sample's top
// ten bits, so this rounds instead of truncating and reads back as the same 16-bit value.
std::vector<uint16_t> tenBitSteps(std::vector<uint16_t> samples) {
    for (uint16_t& s : samples) {
        const uint32_t step = (uint32_t{s} * 1023 + 32767) / 65535;
        s = static_cast<uint16_t>(step << 6 | step >> 4);
    }
    return samples;
}

}  // namespace

void writeImageUncommitted(const PendingFile& pending, const FileImage& image, const ImageWriteOptions& options) {
    const std::string& name = pending.finalPath();
    const FileKind kind = fileKindOf(name);
    if (!isImageFileKind(kind))
        throw RunnerError(ExitStatus::Usage, "'" + name + "': unsupported output image type (use .png, .exr, .tif, .dpx or .jpg)");
    const bool keepsAlpha = kind != FileKind::Dpx && kind != FileKind::Jpeg;

    // The file's sample type, and the pixels as the library takes them.
    OIIO::TypeDesc fileType = OIIO::TypeDesc::UINT8;
    OIIO::TypeDesc dataType = OIIO::TypeDesc::UINT8;
    const void* data = nullptr;
    std::vector<uint8_t> rgb8;
    std::vector<uint16_t> rgb16;
    switch (kind) {
        case FileKind::Png:
        case FileKind::Jpeg:
            if (image.sampleType == SampleType::F32) internal(name, formatNameOf(name) + " holds 8 or 16 bits per channel, not float");
            if (kind == FileKind::Jpeg && image.sampleType != SampleType::U8) internal(name, "JPEG holds 8 bits per channel");
            break;
        case FileKind::Exr:
            if (image.sampleType != SampleType::F32) internal(name, "EXR output expects float samples");
            break;
        case FileKind::Dpx:
            if (image.sampleType != SampleType::U16) internal(name, "DPX output expects 16-bit samples");
            break;
        default: break;
    }
    switch (image.sampleType) {
        case SampleType::U8:
            fileType = dataType = OIIO::TypeDesc::UINT8;
            if (!keepsAlpha) rgb8 = withoutAlpha(image.u8);
            data = keepsAlpha ? static_cast<const void*>(image.u8.data()) : rgb8.data();
            break;
        case SampleType::U16:
            fileType = dataType = OIIO::TypeDesc::UINT16;
            if (kind == FileKind::Dpx) rgb16 = tenBitSteps(withoutAlpha(image.u16));
            data = kind == FileKind::Dpx ? static_cast<const void*>(rgb16.data()) : image.u16.data();
            break;
        case SampleType::F32:
            dataType = OIIO::TypeDesc::FLOAT;
            fileType = kind == FileKind::Exr && options.half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT;
            data = image.f32.data();
            break;
    }

    OIIO::ImageSpec spec(image.width, image.height, keepsAlpha ? 4 : 3, fileType);
    // No time stamp: the same frame rendered twice is the same file (TIFF and EXR would add one).
    spec.attribute("DateTime", "");
    if (kind == FileKind::Exr) {
        // The data window where the pixels lie in the frame, which may start left of and above it.
        spec.x = image.originX;
        spec.y = image.originY;
        spec.full_x = spec.full_y = 0;
        spec.full_width = image.frameWidth();
        spec.full_height = image.frameHeight();
        spec.attribute("compression", options.exrCompression.empty() ? "zip" : options.exrCompression);
        if (options.hasChromaticities)
            spec.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), options.chromaticities.data());
    } else if (keepsAlpha) {
        spec.attribute("oiio:UnassociatedAlpha", 1);  // the colour is straight: write it as it is
    }
    if (kind == FileKind::Png) {
        // Writing dominated a frame with the defaults (zlib level 6, every filter tried per row);
        // level 3 with the sub and up filters takes a third of the time for files 7 % larger.
        spec.attribute("png:compressionLevel", 3);
        spec.attribute("png:filter", kPngFilterSub | kPngFilterUp);
    }
    if (kind == FileKind::Dpx) spec.attribute("oiio:BitsPerSample", 10);
    // The library turns "sRGB" into PNG's sRGB chunk (with gAMA and cHRM) and "Linear" into a
    // gAMA of 1; other names are stored as text where the format has a place for it.
    if (options.srgb && kind == FileKind::Png) spec.attribute("oiio:ColorSpace", "sRGB");
    else if (options.linear && kind == FileKind::Png) spec.attribute("oiio:ColorSpace", "Linear");
    else if (!options.colourSpace.empty()) spec.attribute("oiio:ColorSpace", options.colourSpace);
    // The library keeps its own name out of EXR headers: the space's name goes in a string
    // attribute of its own, beside the chromaticities.
    if (kind == FileKind::Exr && !options.colourSpace.empty()) spec.attribute("colorSpace", options.colourSpace);

    prepareImageLibrary();
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(name);
    if (!out) throw RunnerError(ExitStatus::OutputWrite, "'" + name + "': cannot write " + formatNameOf(name) + ": " +
                                                            imageLibraryError(OIIO::geterror()));
    const auto failed = [&](const std::string& why) {
        return RunnerError(ExitStatus::OutputWrite, "'" + name + "': cannot write " + formatNameOf(name) + ": " + why);
    };
    // The library writes to the file pending created, never to a name of its own choosing.
    // TIFF goes through its descriptor's name: the library's TIFF writer loses the image's
    // directory when it writes through a proxy (OpenImageIO 2.4). The others get the file as a
    // proxy and are given the final name, which DPX keeps in its header.
    if (kind == FileKind::Tiff) {
        if (!out->open(pending.descriptorPath(), spec) || !out->write_image(dataType, data) || !out->close())
            throw failed(imageLibraryError(out->geterror()));
        return;
    }
    const int fd = ::fcntl(pending.fd(), F_DUPFD_CLOEXEC, 0);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (file == nullptr) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw failed(why);
    }
    bool written = false;
    {
        OIIO::Filesystem::IOFile proxy(file, OIIO::Filesystem::IOProxy::Write);
        void* proxyPointer = &proxy;
        spec.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxyPointer);
        written = out->open(name, spec) && out->write_image(dataType, data) && out->close();
    }
    const bool flushed = std::fclose(file) == 0;
    if (!written) throw failed(imageLibraryError(out->geterror()));
    if (!flushed) throw failed(std::strerror(errno));
}

}  // namespace curlweave::runner
