#pragma once
// Shared pieces of the end-to-end tests: a scratch folder, the executable, small images.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "runner/image_io.h"
#include "runner_test_support.h"

namespace curlweave::runner::test {

class CliTest : public ScratchTest {
protected:
    CliResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        return runCurlweave(args, dir_, env);
    }
    // An executable shell script in the scratch folder.
    std::string script(const std::string& name, const std::string& body) {
        const std::string file = path(name);
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
        return file;
    }
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// RGBA 8-bit with every 2 × 2 block (aligned) of one colour, so a box average at half
// resolution is exact; values vary with seed and position, alpha included.
inline FileImage blockImage8(int width, int height, int seed, int block = 2) {
    FileImage image;
    image.width = width;
    image.height = height;
    image.sampleType = SampleType::U8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int bx = x / block, by = y / block;
            image.u8.push_back(static_cast<uint8_t>(bx * 37 + by * 11 + seed * 53));
            image.u8.push_back(static_cast<uint8_t>(bx * 5 + by * 71 + seed * 7));
            image.u8.push_back(static_cast<uint8_t>(bx * 97 + by * 3 + seed));
            image.u8.push_back(static_cast<uint8_t>(155 + (bx + by + seed) % 5 * 25));
        }
    return image;
}

inline FileImage solidImage8(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    FileImage image;
    image.width = width;
    image.height = height;
    image.sampleType = SampleType::U8;
    image.u8.resize(image.sampleCount());
    for (size_t i = 0; i < image.u8.size(); i += 4) {
        image.u8[i] = r;
        image.u8[i + 1] = g;
        image.u8[i + 2] = b;
        image.u8[i + 3] = a;
    }
    return image;
}

// prefix + n + suffix, built by appending (GCC 12 warns falsely on "literal" + std::string&&).
inline std::string numbered(const std::string& prefix, int n, const std::string& suffix) {
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

inline bool containsText(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace curlweave::runner::test
