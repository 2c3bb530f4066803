/*
 * Supplies the benchmarks with a reference copy, synthetic layers and a compute device. The copy
 * moves one frame between two buffers allocated up front, so sampling times the memcpy and no
 * allocation. Layers are computed from pixel coordinates alone, which makes runs comparable.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace curlweave::bench {

BaselineCopy::BaselineCopy()
    : src_(static_cast<size_t>(kWidth) * kHeight * 4, 0.5f), dst_(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f) {}

void BaselineCopy::copyOnce() {
    std::memcpy(dst_.data(), src_.data(), bytes());
    // Nothing reads dst_ afterwards, so without these two barriers the optimiser could drop the
    // memcpy.
    benchmark::DoNotOptimize(dst_.data());
    benchmark::ClobberMemory();
}

double BaselineCopy::sampleMs(int copies) {
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(copies));
    for (int i = 0; i < copies; ++i) {
        const auto start = std::chrono::steady_clock::now();
        copyOnce();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Only the middle element needs its sorted place: 15 copies give index 7, the eighth fastest.
    // An even count takes the upper middle, and copies must be at least 1.
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return ms[ms.size() / 2];
}

HostLayer makeHostLayer(int pixelFormat, int width, int height) {
    HostLayer layer;
    const int pixelBytes = pixelBytesForFormat(pixelFormat);
    layer.bytes.resize(static_cast<size_t>(width) * height * pixelBytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = layer.bytes.data() + (static_cast<size_t>(y) * width + x) * pixelBytes;
            const float v[4] = {1.0f, (x % 256) / 255.0f, (y % 256) / 255.0f, ((x + y) % 256) / 255.0f};
            for (int c = 0; c < 4; ++c) {
                if (pixelFormat == kPixelFormat8) {
                    p[c] = static_cast<uint8_t>(v[c] * 255.0f + 0.5f);
                } else if (pixelFormat == kPixelFormat16) {
                    // Full scale is 32768 here, not 65535: 1.0 stores 32768 and 128/255 stores
                    // 16448.
                    const uint16_t s = static_cast<uint16_t>(v[c] * 32768.0f + 0.5f);
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    std::memcpy(p + 4 * c, &v[c], 4);
                }
            }
        }
    }
    // The view points into layer.bytes, so resizing that vector leaves it dangling. Rows are
    // packed without padding.
    layer.view = {layer.bytes.data(), width, height, width * pixelBytes, 0, 0, pixelFormat};
    return layer;
}

std::unique_ptr<compute::Device> benchComputeDevice() {
    std::unique_ptr<compute::Device> device = compute::createDefaultDevice(compute::deviceKindFromEnvironment().kind);
    // A set variable blocks the fallback even when its device can't be created, and the caller
    // then gets null.
    if (device == nullptr && std::getenv("CURLWEAVE_COMPUTE_DEVICE") == nullptr) {
        device = compute::createDefaultDevice(compute::DeviceKind::cpu);
    }
    static bool said = false;
    if (!said) {
        std::fprintf(stderr, "compute device: %s\n", device ? device->name().c_str() : "none");
        said = true;
    }
    return device;
}

}  // namespace curlweave::bench
