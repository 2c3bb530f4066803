/*
 * Converts whole images between the file's packed red, green, blue, alpha samples and the host's
 * rows of alpha-first pixels. Both public functions size the result, split it into bands of rows
 * and, for each band, pick the template instance for the host format. Integer samples going to
 * integer samples use exact integer formulas; float samples, premultiplied output and colour
 * conversions pass through fractions where 1.0 is full scale. A band writes only its own rows, so
 * bands can share both images without locks.
 */
#include "runner/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/row_bands.h"

namespace curlweave::runner {

int bitsOf(SampleType type) {
    switch (type) {
        case SampleType::U8: return 8;
        case SampleType::U16: return 16;
        default: return 32;
    }
}

// Each rounds a × num / den half up in exact integer arithmetic: (2·a·num + den) / (2·den).
uint16_t file16ToHost16(uint16_t v) { return static_cast<uint16_t>((uint64_t{v} * 65536 + 65535) / 131070); }
// One 8-bit step is 257 file steps, so the result changes from 0 to 1 between 128 and 129:
// (128·510 + 65535) / 131070 is 0, and with 129 it is 1.
uint8_t file16ToHost8(uint16_t v) { return static_cast<uint8_t>((uint64_t{v} * 510 + 65535) / 131070); }
// Full scale lands exactly on 32768, and 128 gives 8388863 / 510 = 16448.
uint16_t file8ToHost16(uint8_t v) { return static_cast<uint16_t>((uint32_t{v} * 65536 + 255) / 510); }
// Host full scale is 32768 but the type reaches 65535, so larger values are cut first; otherwise
// 40000 would come out above 65535 and wrap in the cast. Half scale, 16384, is 32767.5 and rounds
// up to 32768.
uint16_t host16ToFile16(uint16_t v) {
    const uint64_t s = std::min<uint64_t>(v, 32768);
    return static_cast<uint16_t>((s * 131070 + 32768) / 65536);
}
// The same clamp keeps the result within 255. 16384 is 127.5 here and rounds up to 128.
uint8_t host16ToFile8(uint16_t v) {
    const uint64_t s = std::min<uint64_t>(v, 32768);
    return static_cast<uint8_t>((s * 510 + 32768) / 65536);
}
// The negated test also catches NaN, for which v > 0 is false; casting NaN to an integer would be
// undefined. 0.5 gives 32767.5 + 0.5 = 32768.
uint16_t fractionToFile16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65535;
    return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}

namespace {

// Slots count channels, not bytes: alpha (c = 3) goes to slot 0, so in a 16-bit host pixel alpha
// takes bytes 0 and 1 and red bytes 2 and 3.
constexpr int kFileToHostChannel[4] = {1, 2, 3, 0};  // file R,G,B,A → host slot

// Host pixels are reached through byte pointers; memcpy moves the wider samples without needing
// alignment or breaking the aliasing rules.
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void storeF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
float loadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// File floats to straight colour: divide by alpha where alpha is positive; colour over zero
// alpha has no straight value and becomes 0. NaN samples become 0.
void straightFloatPixel(const float* in, bool premultiplied, float out[4]) {
    // NaN is replaced first, so a NaN alpha counts as 0 below and clears the colour as well. Red
    // 0.2 with alpha 0.4 becomes 0.5.
    for (int c = 0; c < 4; ++c) out[c] = std::isnan(in[c]) ? 0.0f : in[c];
    if (!premultiplied) return;
    const float a = out[3];
    for (int c = 0; c < 3; ++c) out[c] = a > 0.0f ? out[c] / a : 0.0f;
}

// Every pixel of host's rows [y0, y1) in row order: convert(index of the pixel in the file, its
// host bytes).
template <typename Image, typename Convert>
void eachPixel(Image& host, int32_t y0, int32_t y1, Convert convert) {
    // The index counts from the top of the whole image, not from y0, so it addresses the file's
    // packed arrays directly: with width 100, x = 5 in row 2 is pixel 205. Host rows are fetched
    // through row(y), so they need not follow each other without gaps.
    const size_t px = static_cast<size_t>(inprocess::bytesPerPixel(host.format));
    for (int32_t y = y0; y < y1; ++y) {
        auto* row = host.row(y);  // const for a source image
        const size_t first = static_cast<size_t>(y) * static_cast<size_t>(host.width);
        for (int32_t x = 0; x < host.width; ++x) convert(first + static_cast<size_t>(x), row + static_cast<size_t>(x) * px);
    }
}

// The format is a template argument so that each combination is one branch-free loop.
template <PF_PixelFormat Format>
void fileToHostAs(const FileImage& file, HostImage& host, int32_t y0, int32_t y1) {
    // An integer sample is converted from its own channel alone. A float pixel is fetched whole,
    // because dividing its colour needs alpha, the last of the four.
    switch (file.sampleType) {
        case SampleType::U8:
            eachPixel(host, y0, y1, [&](size_t i, uint8_t* dst) {
                for (int c = 0; c < 4; ++c) {
                    const uint8_t s = file.u8[i * 4 + c];
                    const int slot = kFileToHostChannel[c];
                    if constexpr (Format == PF_PixelFormat_ARGB32) dst[slot] = s;
                    else if constexpr (Format == PF_PixelFormat_ARGB64) store16(dst + slot * 2, file8ToHost16(s));
                    else storeF(dst + slot * 4, s / 255.0f);
                }
            });
            break;
        case SampleType::U16:
            eachPixel(host, y0, y1, [&](size_t i, uint8_t* dst) {
                for (int c = 0; c < 4; ++c) {
                    const uint16_t s = file.u16[i * 4 + c];
                    const int slot = kFileToHostChannel[c];
                    if constexpr (Format == PF_PixelFormat_ARGB32) dst[slot] = file16ToHost8(s);
                    else if constexpr (Format == PF_PixelFormat_ARGB64) store16(dst + slot * 2, file16ToHost16(s));
                    else storeF(dst + slot * 4, s / 65535.0f);
                }
            });
            break;
        case SampleType::F32:
            eachPixel(host, y0, y1, [&](size_t i, uint8_t* dst) {
                float v[4];
                straightFloatPixel(file.f32.data() + i * 4, file.premultiplied, v);
                for (int c = 0; c < 4; ++c) {
                    const int slot = kFileToHostChannel[c];
                    if constexpr (Format == PF_PixelFormat_ARGB32) dst[slot] = fractionTo8(v[c]);
                    else if constexpr (Format == PF_PixelFormat_ARGB64) store16(dst + slot * 2, fractionTo16(v[c]));
                    else storeF(dst + slot * 4, v[c]);
                }
            });
            break;
    }
}

// Host channel c (file order red, green, blue, alpha) as a fraction, NaN as 0.
template <PF_PixelFormat Format>
float hostFraction(const uint8_t* src, int c) {
    // 8-bit values and clamped 16-bit values give 0 to 1. Host floats pass as they are, so they
    // can lie outside that range, and only they can be NaN.
    const int slot = kFileToHostChannel[c];
    float v;
    if constexpr (Format == PF_PixelFormat_ARGB32) v = src[slot] / 255.0f;
    else if constexpr (Format == PF_PixelFormat_ARGB64) v = std::min<uint16_t>(load16(src + slot * 2), 32768) / 32768.0f;
    else v = loadF(src + slot * 4);
    return std::isnan(v) ? 0.0f : v;
}

// Straight colour and alpha as fractions into the file's pixel i, premultiplied when the file
// wants it: every float route out of the host ends here.
void storeFractions(FileImage& file, size_t i, float v[4]) {
    // The multiplication overwrites the caller's v. With alpha 0.5, red 1.0 is stored as 0.5 in a
    // float file and as 32768 in a 16-bit one. Float files keep values beyond 0 to 1.
    if (file.premultiplied)
        for (int c = 0; c < 3; ++c) v[c] *= v[3];
    for (int c = 0; c < 4; ++c) {
        if (file.sampleType == SampleType::F32) file.f32[i * 4 + c] = v[c];
        else if (file.sampleType == SampleType::U8) file.u8[i * 4 + c] = fractionTo8(v[c]);
        else file.u16[i * 4 + c] = fractionToFile16(v[c]);
    }
}

// A file's pixel i as straight fractions of full scale.
void fileFractions(const FileImage& file, size_t i, float out[4]) {
    // 255 and 65535 both become 1.0, so the colour conversion sees one scale whatever the sample
    // type.
    switch (file.sampleType) {
        case SampleType::U8:
            for (int c = 0; c < 4; ++c) out[c] = file.u8[i * 4 + c] / 255.0f;
            break;
        case SampleType::U16:
            for (int c = 0; c < 4; ++c) out[c] = file.u16[i * 4 + c] / 65535.0f;
            break;
        case SampleType::F32: straightFloatPixel(file.f32.data() + i * 4, file.premultiplied, out); break;
    }
}

// With a colour conversion, a band of rows goes through float: fractions in, converted in
// one call, then stored.
template <PF_PixelFormat Format>
void fileToHostThroughColour(const FileImage& file, HostImage& host, int32_t y0, int32_t y1,
                             const ColourConversion& colour) {
    // Subtracting first turns eachPixel's whole-image index into a place in band. With width 100
    // and y0 = 10 it is 1000, so pixel 1005 starts at band[20].
    const size_t first = static_cast<size_t>(y0) * static_cast<size_t>(host.width);
    std::vector<float> band(static_cast<size_t>(y1 - y0) * static_cast<size_t>(host.width) * 4);
    for (size_t k = 0; k < band.size() / 4; ++k) fileFractions(file, first + k, band.data() + k * 4);
    // Each band has its own buffer but all share one colour object, so apply must bear calls from
    // several worker threads at once.
    colour.apply(band.data(), band.size() / 4);
    eachPixel(host, y0, y1, [&](size_t i, uint8_t* dst) {
        const float* v = band.data() + (i - first) * 4;
        for (int c = 0; c < 4; ++c) {
            const int slot = kFileToHostChannel[c];
            if constexpr (Format == PF_PixelFormat_ARGB32) dst[slot] = fractionTo8(v[c]);
            else if constexpr (Format == PF_PixelFormat_ARGB64) store16(dst + slot * 2, fractionTo16(v[c]));
            else storeF(dst + slot * 4, v[c]);
        }
    });
}

// The conversion works on straight colour, and storeFractions multiplies by alpha only afterwards.
// The order matters: a non-linear conversion of colour already multiplied by alpha would give
// other values.
template <PF_PixelFormat Format>
void hostToFileThroughColour(const HostImage& host, FileImage& file, int32_t y0, int32_t y1,
                             const ColourConversion& colour) {
    const size_t first = static_cast<size_t>(y0) * static_cast<size_t>(host.width);
    std::vector<float> band(static_cast<size_t>(y1 - y0) * static_cast<size_t>(host.width) * 4);
    eachPixel(host, y0, y1, [&](size_t i, const uint8_t* src) {
        for (int c = 0; c < 4; ++c) band[(i - first) * 4 + c] = hostFraction<Format>(src, c);
    });
    colour.apply(band.data(), band.size() / 4);
    for (size_t k = 0; k < band.size() / 4; ++k) storeFractions(file, first + k, band.data() + k * 4);
}

template <PF_PixelFormat Format>
void hostToFileAs(const HostImage& host, FileImage& file, int32_t y0, int32_t y1) {
    // Premultiplied integer files take this route too, since their colour depends on alpha. Below
    // it, each channel can be converted alone.
    if (file.sampleType == SampleType::F32 || file.premultiplied) {
        // Through float: exact for every 8- and 16-bit host value at the precision of the file.
        eachPixel(host, y0, y1, [&](size_t i, const uint8_t* src) {
            float v[4];
            for (int c = 0; c < 4; ++c) v[c] = hostFraction<Format>(src, c);
            storeFractions(file, i, v);
        });
        return;
    }
    const bool eight = file.sampleType == SampleType::U8;
    eachPixel(host, y0, y1, [&](size_t i, const uint8_t* src) {
        for (int c = 0; c < 4; ++c) {
            const int slot = kFileToHostChannel[c];
            if constexpr (Format == PF_PixelFormat_ARGB32) {
                // Equal depth is a plain copy. 257 is 65535 / 255, so widening is exact: 200
                // becomes 51400, which file16ToHost8 turns back into 200.
                if (eight) file.u8[i * 4 + c] = src[slot];
                else file.u16[i * 4 + c] = static_cast<uint16_t>(src[slot] * 257);
            } else if constexpr (Format == PF_PixelFormat_ARGB64) {
                const uint16_t s = load16(src + slot * 2);
                if (eight) file.u8[i * 4 + c] = host16ToFile8(s);
                else file.u16[i * 4 + c] = host16ToFile16(s);
            } else {
                const float f = loadF(src + slot * 4);
                if (eight) file.u8[i * 4 + c] = fractionTo8(f);
                else file.u16[i * 4 + c] = fractionToFile16(f);
            }
        }
    });
}

}  // namespace

HostImage fileToHost(const FileImage& file, PF_PixelFormat hostFormat, inprocess::WorkerThreads* threads,
                     const ColourConversion* colour) {
    HostImage host = HostImage::make(file.width, file.height, hostFormat);
    // An identity conversion counts as none, which keeps the integer formulas in use instead of a
    // detour through float.
    const bool convert = colour != nullptr && !colour->isIdentity();
    forEachRowBand(threads, host.height, [&](int32_t y0, int32_t y1) {
        if (convert) {
            switch (hostFormat) {
                case PF_PixelFormat_ARGB64: fileToHostThroughColour<PF_PixelFormat_ARGB64>(file, host, y0, y1, *colour); break;
                case PF_PixelFormat_ARGB128: fileToHostThroughColour<PF_PixelFormat_ARGB128>(file, host, y0, y1, *colour); break;
                default: fileToHostThroughColour<PF_PixelFormat_ARGB32>(file, host, y0, y1, *colour); break;
            }
            return;
        }
        // The format is chosen once per band, outside the pixel loops; one that is neither ARGB64
        // nor ARGB128 is handled as ARGB32.
        switch (hostFormat) {
            case PF_PixelFormat_ARGB64: fileToHostAs<PF_PixelFormat_ARGB64>(file, host, y0, y1); break;
            case PF_PixelFormat_ARGB128: fileToHostAs<PF_PixelFormat_ARGB128>(file, host, y0, y1); break;
            default: fileToHostAs<PF_PixelFormat_ARGB32>(file, host, y0, y1); break;
        }
    });
    return host;
}

FileImage hostToFile(const HostImage& host, SampleType sampleType, bool premultiplied, inprocess::WorkerThreads* threads,
                     const ColourConversion* colour) {
    FileImage file;
    file.width = host.width;
    file.height = host.height;
    file.sampleType = sampleType;
    file.premultiplied = premultiplied;
    // Only the array that matches sampleType gets a size. This has to happen before the bands
    // start: they write by index, possibly from several threads, and a later resize could move the
    // samples under them.
    switch (sampleType) {
        case SampleType::U8: file.u8.resize(file.sampleCount()); break;
        case SampleType::U16: file.u16.resize(file.sampleCount()); break;
        case SampleType::F32: file.f32.resize(file.sampleCount()); break;
    }
    const bool convert = colour != nullptr && !colour->isIdentity();
    forEachRowBand(threads, host.height, [&](int32_t y0, int32_t y1) {
        if (convert) {
            switch (host.format) {
                case PF_PixelFormat_ARGB64: hostToFileThroughColour<PF_PixelFormat_ARGB64>(host, file, y0, y1, *colour); break;
                case PF_PixelFormat_ARGB128: hostToFileThroughColour<PF_PixelFormat_ARGB128>(host, file, y0, y1, *colour); break;
                default: hostToFileThroughColour<PF_PixelFormat_ARGB32>(host, file, y0, y1, *colour); break;
            }
            return;
        }
        switch (host.format) {
            case PF_PixelFormat_ARGB64: hostToFileAs<PF_PixelFormat_ARGB64>(host, file, y0, y1); break;
            case PF_PixelFormat_ARGB128: hostToFileAs<PF_PixelFormat_ARGB128>(host, file, y0, y1); break;
            default: hostToFileAs<PF_PixelFormat_ARGB32>(host, file, y0, y1); break;
        }
    });
    return file;
}

}  // namespace curlweave::runner
