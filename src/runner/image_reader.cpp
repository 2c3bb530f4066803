// Reading image files through OpenImageIO into RGBA file images.

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/image_io.h"
#include "runner/image_library.h"
#include "runner/image_limits.h"
#include "runner/input_file.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw RunnerError(ExitStatus::InputFile, "'" + path + "': " + why);
}

// Whether a file's first bytes are its format's signature, checked before the library sees it,
// so that nothing else is parsed (or read at length) as a picture.
bool hasSignature(FileKind kind, const std::vector<uint8_t>& start) {
    const auto begins = [&](std::initializer_list<uint8_t> magic) {
        return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
    };
    switch (kind) {
        case FileKind::Png: return begins({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        case FileKind::Exr: return begins({0x76, 0x2F, 0x31, 0x01});
        case FileKind::Tiff:  // classic and big TIFF, either byte order
            return begins({'I', 'I', 42, 0}) || begins({'M', 'M', 0, 42}) || begins({'I', 'I', 43, 0}) ||
                   begins({'M', 'M', 0, 43});
        case FileKind::Dpx: return begins({'S', 'D', 'P', 'X'}) || begins({'X', 'P', 'D', 'S'});
        case FileKind::Jpeg: return begins({0xFF, 0xD8, 0xFF});
        default: return false;
    }
}

// What a DPX file's header says about its own layout, checked against the file's length: the
// library allocates the header's user-data block (and seeks to the image data) as the header
// says, so a forged 4 GB user-data size would be a 4 GB allocation before any pixel.
std::string dpxLayoutProblem(const std::vector<uint8_t>& header, uint64_t fileSize) {
    if (header.size() < 36) return "the DPX header is cut short";
    const bool bigEndian = header[0] == 'S';
    const auto field = [&](size_t at) {
        const uint32_t b0 = header[at], b1 = header[at + 1], b2 = header[at + 2], b3 = header[at + 3];
        return bigEndian ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
    };
    const uint64_t imageOffset = field(4), userSize = field(32);
    // A size of all ones means "not given" in DPX.
    if (userSize != 0xFFFFFFFFu && userSize > fileSize)
        return "its header gives a user-data block of " + std::to_string(userSize) + " bytes in a file of " +
               std::to_string(fileSize);
    if (imageOffset > fileSize)
        return "its header puts the image data at byte " + std::to_string(imageOffset) + " of a file of " +
               std::to_string(fileSize);
    return {};
}

// The library reads through the descriptor that was checked, never by name again.
class CheckedFileProxy {
public:
    CheckedFileProxy(InputFile& file, const std::string& path) : stream_(::fdopen(::dup(file.descriptor()), "rb")) {
        if (stream_ == nullptr) fail(path, "cannot read it");
        proxy_ = std::make_unique<OIIO::Filesystem::IOFile>(stream_, OIIO::Filesystem::IOProxy::Read);
    }
    ~CheckedFileProxy() {
        proxy_.reset();
        std::fclose(stream_);
    }
    CheckedFileProxy(const CheckedFileProxy&) = delete;
    CheckedFileProxy& operator=(const CheckedFileProxy&) = delete;
    OIIO::Filesystem::IOProxy* get() { return proxy_.get(); }

private:
    FILE* stream_;
    std::unique_ptr<OIIO::Filesystem::IOFile> proxy_;
};

// Which of the file's channels become red, green, blue and alpha (-1: none).
struct ChannelMap {
    int source[4] = {-1, -1, -1, -1};
    int first = 0, end = 0;  // the contiguous range that holds them
};

int channelNamed(const OIIO::ImageSpec& spec, const char* name) {
    for (int c = 0; c < spec.nchannels; ++c)
        if (spec.channel_name(c) == name) return c;
    return -1;
}

ChannelMap mapChannels(const OIIO::ImageSpec& spec) {
    ChannelMap map;
    int r = channelNamed(spec, "R"), g = channelNamed(spec, "G"), b = channelNamed(spec, "B");
    int a = spec.alpha_channel >= 0 ? spec.alpha_channel : channelNamed(spec, "A");
    if (r < 0 || g < 0 || b < 0) {
        const int y = channelNamed(spec, "Y");
        if (y >= 0) {
            r = g = b = y;  // grey
        } else if (spec.nchannels >= 3) {
            r = 0, g = 1, b = 2;  // channels named otherwise (a layer of a multi-part EXR, "diffuse.R", ...)
        } else {
            r = g = b = 0;  // grey, or grey and alpha
            if (a < 0 && spec.nchannels == 2) a = 1;
        }
    }
    map.source[0] = r, map.source[1] = g, map.source[2] = b, map.source[3] = a;
    map.first = std::min({r, g, b, a < 0 ? r : a});
    map.end = std::max({r, g, b, a}) + 1;
    return map;
}

SampleType sampleTypeFor(const OIIO::ImageSpec& spec) {
    const OIIO::TypeDesc format = spec.format;
    if (format == OIIO::TypeDesc::UINT8 || format == OIIO::TypeDesc::INT8) return SampleType::U8;
    if (format == OIIO::TypeDesc::UINT16 || format == OIIO::TypeDesc::INT16) return SampleType::U16;
    return SampleType::F32;  // half, float, double and 32-bit integers
}

// Samples of type T from the read buffer (`count` channels per pixel) into RGBA.
template <typename T>
void gatherChannels(const std::vector<T>& read, int count, const ChannelMap& map, T opaque, std::vector<T>& rgba) {
    const size_t pixels = read.size() / static_cast<size_t>(count);
    rgba.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) {
        const T* in = read.data() + p * static_cast<size_t>(count);
        for (int c = 0; c < 4; ++c) rgba[p * 4 + c] = map.source[c] < 0 ? opaque : in[map.source[c] - map.first];
    }
}

template <typename T>
void readPixels(OIIO::ImageInput& in, const std::string& path, OIIO::TypeDesc type, const ChannelMap& map, T opaque,
                size_t pixels, std::vector<T>& rgba) {
    const int count = map.end - map.first;
    const bool direct = count == 4 && map.first == 0 && map.source[0] == 0 && map.source[1] == 1 && map.source[2] == 2 &&
                        map.source[3] == 3;
    std::vector<T> read(direct ? 0 : pixels * static_cast<size_t>(count));
    if (direct) rgba.resize(pixels * 4);
    if (!in.read_image(0, 0, map.first, map.end, type, direct ? rgba.data() : read.data()))
        fail(path, "cannot read " + formatNameOf(path) + " pixels: " + imageLibraryError(in.geterror()));
    if (!direct) gatherChannels(read, count, map, opaque, rgba);
}

}  // namespace

StoredImage readStoredImage(const std::string& path) {
    const FileKind kind = fileKindOf(path);
    if (!isImageFileKind(kind)) fail(path, "unsupported image type (use .png, .exr, .tif, .dpx or .jpg)");
    InputFile file(path, "'" + path + "'");
    // The signature first and the header's size next, so that a file of another kind, or a
    // header promising more pixels than a frame may have, is refused before its bulk is read.
    const std::vector<uint8_t> start = file.read(36);
    if (!hasSignature(kind, start))
        fail(path, "not a readable " + formatNameOf(path) + " file: it does not begin with the " + formatNameOf(path) +
                       " signature");
    if (kind == FileKind::Dpx)
        if (const std::string why = dpxLayoutProblem(start, file.size()); !why.empty())
            fail(path, "not a readable DPX file: " + why);
    if (::lseek(file.descriptor(), 0, SEEK_SET) != 0) fail(path, "cannot read it");

    prepareImageLibrary();
    CheckedFileProxy proxy(file, path);
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);  // straight alpha stays straight
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config, proxy.get());
    if (!in) fail(path, "not a readable " + formatNameOf(path) + " file: " + imageLibraryError(OIIO::geterror()));
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.depth > 1) fail(path, "a volume image, not a picture");
    if (spec.nchannels < 1) fail(path, "an image without channels");
    if (const std::string why = imageSizeProblem(spec.width, spec.height); !why.empty()) fail(path, "the image is " + why);
    if (const std::string why = imageSizeProblem(spec.full_width, spec.full_height); !why.empty())
        fail(path, "the display window is " + why);

    StoredImage stored;
    FileImage& image = stored.image;
    image.width = spec.width;
    image.height = spec.height;
    image.originX = spec.x - spec.full_x;
    image.originY = spec.y - spec.full_y;
    image.displayWidth = spec.full_width;
    image.displayHeight = spec.full_height;
    image.sampleType = sampleTypeFor(spec);
    const ChannelMap map = mapChannels(spec);
    const bool hasAlpha = map.source[3] >= 0;
    // EXR is premultiplied by definition; TIFF says which in its extra-samples tag.
    image.premultiplied = kind == FileKind::Exr ||
                          (kind == FileKind::Tiff && hasAlpha && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0);
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    switch (image.sampleType) {
        case SampleType::U8: readPixels<uint8_t>(*in, path, OIIO::TypeDesc::UINT8, map, 255, pixels, image.u8); break;
        case SampleType::U16: readPixels<uint16_t>(*in, path, OIIO::TypeDesc::UINT16, map, 65535, pixels, image.u16); break;
        case SampleType::F32: readPixels<float>(*in, path, OIIO::TypeDesc::FLOAT, map, 1.0f, pixels, image.f32); break;
    }

    // An EXR's own colorSpace attribute (as this renderer writes it) over the library's guess.
    stored.colourSpace = spec.get_string_attribute("colorSpace", spec.get_string_attribute("oiio:ColorSpace"));
    stored.compression = spec.get_string_attribute("compression");
    stored.bitsPerSample = spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size() * 8));
    if (const OIIO::ParamValue* chroma = spec.find_attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8))) {
        const float* values = static_cast<const float*>(chroma->data());
        stored.chromaticities.assign(values, values + 8);
    }
    in->close();
    return stored;
}

FileImage readImageFile(const std::string& path) {
    FileImage stored = readStoredImage(path).image;
    const int32_t frameW = stored.frameWidth(), frameH = stored.frameHeight();
    if (stored.originX == 0 && stored.originY == 0 && stored.width == frameW && stored.height == frameH) {
        stored.displayWidth = stored.displayHeight = 0;
        return stored;
    }
    // The data window's pixels at their place in the frame; the rest stays transparent (zero).
    FileImage frame;
    frame.width = frameW;
    frame.height = frameH;
    frame.sampleType = stored.sampleType;
    frame.premultiplied = stored.premultiplied;
    const size_t sampleBytes = static_cast<size_t>(bitsOf(stored.sampleType) / 8);
    uint8_t* to = nullptr;
    const uint8_t* from = nullptr;
    switch (stored.sampleType) {
        case SampleType::U8:
            frame.u8.assign(frame.sampleCount(), 0);
            to = frame.u8.data(), from = stored.u8.data();
            break;
        case SampleType::U16:
            frame.u16.assign(frame.sampleCount(), 0);
            to = reinterpret_cast<uint8_t*>(frame.u16.data()), from = reinterpret_cast<const uint8_t*>(stored.u16.data());
            break;
        case SampleType::F32:
            frame.f32.assign(frame.sampleCount(), 0.0f);
            to = reinterpret_cast<uint8_t*>(frame.f32.data()), from = reinterpret_cast<const uint8_t*>(stored.f32.data());
            break;
    }
    const int64_t x0 = std::max<int64_t>(0, stored.originX), x1 = std::min<int64_t>(frameW, int64_t{stored.originX} + stored.width);
    if (x0 >= x1) return frame;
    const size_t pixelBytes = 4 * sampleBytes;
    for (int32_t y = 0; y < stored.height; ++y) {
        const int64_t fy = int64_t{y} + stored.originY;
        if (fy < 0 || fy >= frameH) continue;
        std::memcpy(to + (static_cast<size_t>(fy) * static_cast<size_t>(frameW) + static_cast<size_t>(x0)) * pixelBytes,
                    from + (static_cast<size_t>(y) * static_cast<size_t>(stored.width) + static_cast<size_t>(x0 - stored.originX)) *
                               pixelBytes,
                    static_cast<size_t>(x1 - x0) * pixelBytes);
    }
    return frame;
}

}  // namespace curlweave::runner
