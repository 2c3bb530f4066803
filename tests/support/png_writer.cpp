/*
 * Turns pixel arrays into PNG files in the test output directory. writePngRGBA8 checks the image
 * and opens the file, then hands the pixels to libspng or, in builds without it, to
 * encodeStoredPng; both paths report failure on stderr and through the return value. Float images
 * pass through toRGBA8 first.
 */
#include "support/png_writer.h"

#if CURLWEAVE_TEST_PNG_LIBRARY
#include <spng.h>
#else
#include "support/png_stored.h"
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace curlweave::test {

std::string testOutputPath(const std::string& name) {
    const std::filesystem::path dir(CURLWEAVE_TEST_OUTPUT_DIR);
    std::error_code ec;
    // The error_code overload does not throw. The code is not looked at, so a directory that could
    // not be made shows up later, when the file fails to open.
    std::filesystem::create_directories(dir, ec);
    return (dir / name).string();
}

bool writePngRGBA8(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // Checked before the file is opened, so a bad image does not truncate an existing picture. The
    // signs are tested first because a negative size would turn huge in the cast. Extra bytes in
    // rgba are allowed and ignored.
    if (width < 1 || height < 1 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        std::fprintf(stderr, "writePngRGBA8: %s: bad image %dx%d (%zu bytes)\n", path.c_str(), width, height, rgba.size());
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "writePngRGBA8: cannot open %s\n", path.c_str());
        return false;
    }
#if !CURLWEAVE_TEST_PNG_LIBRARY
    const std::vector<uint8_t> png = encodeStoredPng(width, height, rgba);
    if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) {
        std::fprintf(stderr, "writePngRGBA8: %s: write failed\n", path.c_str());
        return false;
    }
    return true;
#else
    // Declared after file, so the context is freed while the file it writes to is still open.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(width);
    ihdr.height = static_cast<uint32_t>(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // The output must be set before the header and the header before the pixels; the first error
    // skips the remaining steps and reaches the message below.
    int err = spng_set_png_file(ctx.get(), file.get());
    if (err == 0) err = spng_set_ihdr(ctx.get(), &ihdr);
    if (err == 0) {
        err = spng_encode_image(ctx.get(), rgba.data(), static_cast<size_t>(width) * static_cast<size_t>(height) * 4,
                                SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (err != 0) {
        std::fprintf(stderr, "writePngRGBA8: %s: %s\n", path.c_str(), spng_strerror(err));
        return false;
    }
    return true;
#endif
}

std::vector<uint8_t> toRGBA8(const std::vector<float>& rgba) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        // Written so that NaN fails the first comparison and becomes 0. Values are clamped and
        // then rounded: 0.5 gives 127.5 and is stored as 128.
        const float v = rgba[i] > 0.0f ? (rgba[i] < 1.0f ? rgba[i] : 1.0f) : 0.0f;
        out[i] = static_cast<uint8_t>(std::lround(v * 255.0f));
    }
    return out;
}

}  // namespace curlweave::test
