#include "runner/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
uint8_t file16ToHost8(uint16_t v) { return static_cast<uint8_t>((uint64_t{v} * 510 + 65535) / 131070); }
uint16_t file8ToHost16(uint8_t v) { return static_cast<uint16_t>((uint32_t{v} * 65536 + 255) / 510); }
uint16_t host16ToFile16(uint16_t v) {
    const uint64_t s = std::min<uint64_t>(v, 32768);
    return static_cast<uint16_t>((s * 131070 + 32768) / 65536);
}
uint8_t host16ToFile8(uint16_t v) {
    const uint64_t s = std::min<uint64_t>(v, 32768);
    return static_cast<uint8_t>((s * 510 + 32768) / 65536);
}
uint16_t fractionToFile16(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65535;
    return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}

namespace {

constexpr int kFileToHostChannel[4] = {1, 2, 3, 0};  // file R,G,B,A → host slot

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
    for (int c = 0; c < 4; ++c) out[c] = std::isnan(in[c]) ? 0.0f : in[c];
    if (!premultiplied) return;
    const float a = out[3];
    for (int c = 0; c < 3; ++c) out[c] = a > 0.0f ? out[c] / a : 0.0f;
}

}  // namespace

HostImage fileToHost(const FileImage& file, int32_t hostFormat) {
    HostImage host(file.width, file.height, hostFormat);
    const size_t pixels = static_cast<size_t>(host.width) * static_cast<size_t>(host.height);
    const int32_t px = host.pixelBytes();
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* dst = host.bytes.data() + i * px;
        if (file.sampleType == SampleType::F32) {
            float v[4];
            straightFloatPixel(file.f32.data() + i * 4, file.premultiplied, v);
            for (int c = 0; c < 4; ++c) {
                const int slot = kFileToHostChannel[c];
                if (hostFormat == kPixelFormat8) dst[slot] = fractionTo8(v[c]);
                else if (hostFormat == kPixelFormat16) store16(dst + slot * 2, fractionTo16(v[c]));
                else storeF(dst + slot * 4, v[c]);
            }
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            const int slot = kFileToHostChannel[c];
            if (file.sampleType == SampleType::U8) {
                const uint8_t s = file.u8[i * 4 + c];
                if (hostFormat == kPixelFormat8) dst[slot] = s;
                else if (hostFormat == kPixelFormat16) store16(dst + slot * 2, file8ToHost16(s));
                else storeF(dst + slot * 4, s / 255.0f);
            } else {
                const uint16_t s = file.u16[i * 4 + c];
                if (hostFormat == kPixelFormat8) dst[slot] = file16ToHost8(s);
                else if (hostFormat == kPixelFormat16) store16(dst + slot * 2, file16ToHost16(s));
                else storeF(dst + slot * 4, s / 65535.0f);
            }
        }
    }
    return host;
}

FileImage hostToFile(const HostImage& host, SampleType sampleType, bool premultiplied) {
    FileImage file;
    file.width = host.width;
    file.height = host.height;
    file.sampleType = sampleType;
    file.premultiplied = premultiplied;
    const size_t pixels = static_cast<size_t>(host.width) * static_cast<size_t>(host.height);
    const int32_t px = host.pixelBytes();
    switch (sampleType) {
        case SampleType::U8: file.u8.resize(pixels * 4); break;
        case SampleType::U16: file.u16.resize(pixels * 4); break;
        case SampleType::F32: file.f32.resize(pixels * 4); break;
    }
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* src = host.bytes.data() + i * px;
        if (sampleType == SampleType::F32 || premultiplied) {
            // Through float: exact for every 8- and 16-bit host value at the precision of the file.
            float v[4];
            for (int c = 0; c < 4; ++c) {
                const int slot = kFileToHostChannel[c];
                if (host.pixelFormat == kPixelFormat8) v[c] = src[slot] / 255.0f;
                else if (host.pixelFormat == kPixelFormat16) v[c] = std::min<uint16_t>(load16(src + slot * 2), 32768) / 32768.0f;
                else v[c] = loadF(src + slot * 4);
                if (std::isnan(v[c])) v[c] = 0.0f;
            }
            if (premultiplied)
                for (int c = 0; c < 3; ++c) v[c] *= v[3];
            for (int c = 0; c < 4; ++c) {
                if (sampleType == SampleType::F32) file.f32[i * 4 + c] = v[c];
                else if (sampleType == SampleType::U8) file.u8[i * 4 + c] = fractionTo8(v[c]);
                else file.u16[i * 4 + c] = fractionToFile16(v[c]);
            }
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            const int slot = kFileToHostChannel[c];
            if (host.pixelFormat == kPixelFormat8) {
                const uint8_t s = src[slot];
                if (sampleType == SampleType::U8) file.u8[i * 4 + c] = s;
                else file.u16[i * 4 + c] = static_cast<uint16_t>(s * 257);
            } else if (host.pixelFormat == kPixelFormat16) {
                const uint16_t s = load16(src + slot * 2);
                if (sampleType == SampleType::U8) file.u8[i * 4 + c] = host16ToFile8(s);
                else file.u16[i * 4 + c] = host16ToFile16(s);
            } else {
                const float f = loadF(src + slot * 4);
                if (sampleType == SampleType::U8) file.u8[i * 4 + c] = fractionTo8(f);
                else file.u16[i * 4 + c] = fractionToFile16(f);
            }
        }
    }
    return file;
}

}  // namespace curlweave::runner
