// The PNG files the tests write without libspng: byte for byte a reference file for one pixel,
// and, where libspng is linked, decoding back to the pixels over several stored blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if CURLWEAVE_TEST_PNG_LIBRARY
#include <spng.h>

#include <memory>
#endif

#include "support/png_stored.h"

namespace curlweave::test {
namespace {

TEST(StoredPng, OnePixelIsTheReferenceFile) {
    // Python's zlib.compress(raw, 0) inside chunks whose CRCs zlib.crc32 gave.
    const std::vector<uint8_t> want = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x10, 0x49,
        0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x05, 0x00, 0xfa, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01, 0x59, 0x00, 0xab,
        0x48, 0xcf, 0xfd, 0xf5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    EXPECT_EQ(encodeStoredPng(1, 1, {0x11, 0x22, 0x33, 0x44}), want);
}

#if CURLWEAVE_TEST_PNG_LIBRARY
TEST(StoredPng, DecodesToThePixelsAcrossSeveralBlocks) {
    constexpr int kW = 203;
    constexpr int kH = 97;  // (203 · 4 + 1) · 97 bytes: two stored blocks, the second partial
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + i / 811);
    const std::vector<uint8_t> png = encodeStoredPng(kW, kH, rgba);

    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), &spng_ctx_free);
    ASSERT_EQ(spng_set_png_buffer(ctx.get(), png.data(), png.size()), 0);
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
    EXPECT_EQ(ihdr.width, static_cast<uint32_t>(kW));
    EXPECT_EQ(ihdr.height, static_cast<uint32_t>(kH));
    std::vector<uint8_t> decoded(rgba.size());
    ASSERT_EQ(spng_decode_image(ctx.get(), decoded.data(), decoded.size(), SPNG_FMT_RGBA8, 0), 0);
    EXPECT_EQ(decoded, rgba);
}
#endif

}  // namespace
}  // namespace curlweave::test
