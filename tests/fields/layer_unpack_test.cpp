/*
 * Feeds small hand-made ARGB layers to unpackLayerToRGBA and checks the float RGBA frame that
 * comes back, then checks how sampleRGBABilinear reads such a frame. In the parameterised tests a
 * TestLayer encodes float channels into bytes of one format, lends them out as a LayerBufferView,
 * and pixel() picks the results out of the output vector. Those tests run once per pixel format.
 * The plain tests build their views by hand, because they need raw values, broken geometry or
 * frame sizes that TestLayer does not produce.
 */
#include "fields/layer_unpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace curlweave {
namespace {

// A host layer in any format, built from float ARGB values.
struct TestLayer {
    int width, height, format, pixelBytes;
    std::vector<uint8_t> bytes;
    // The bytes start at zero, so pixels a test never sets are transparent black in each of the
    // formats.
    TestLayer(int w, int h, int fmt) : width(w), height(h), format(fmt), pixelBytes(pixelBytesForFormat(fmt)) {
        bytes.assign(static_cast<size_t>(w * h * pixelBytes), 0);
    }
    // Channels are passed and stored in A, R, G, B order. For the integer formats they must lie in
    // 0..1, because the narrowing cast does not saturate. In 8 bits, 0.25 becomes lround(63.75) =
    // 64.
    void set(int x, int y, float a, float r, float g, float b) {
        uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * pixelBytes;
        const float v[4] = {a, r, g, b};
        for (int c = 0; c < 4; ++c) {
            if (format == kPixelFormat8) {
                p[c] = static_cast<uint8_t>(std::lround(v[c] * 255.0f));
            } else if (format == kPixelFormat16) {
                // Full scale is 32768 here, not 65535, so 1.0 is stored as 32768 and 0.5 as 16384.
                // The memcpy avoids writing a wider type through a byte pointer.
                const uint16_t s = static_cast<uint16_t>(std::lround(v[c] * 32768.0f));
                std::memcpy(p + c * 2, &s, 2);
            } else {
                std::memcpy(p + c * 4, &v[c], 4);
            }
        }
    }
    // The view borrows the bytes, so the TestLayer has to outlive it.
    LayerBufferView view(int originX = 0, int originY = 0) const {
        return {bytes.data(), width, height, width * pixelBytes, originX, originY, format};
    }
    // The same pixels, addressed bottom-up: row 0 is the last stored row.
    LayerBufferView flippedView() const {
        LayerBufferView v = view();
        // For a 2 × 3 layer with 4-byte pixels the view starts at byte 16 and steps by -8, which
        // visits the rows at 16, 8 and 0.
        v.data = bytes.data() + static_cast<size_t>(height - 1) * width * pixelBytes;
        v.rowBytes = -width * pixelBytes;
        return v;
    }
};

const float* pixel(const std::vector<float>& img, int w, int x, int y) { return img.data() + (y * w + x) * 4; }

class UnpackFormatTest : public ::testing::TestWithParam<int> {};

TEST_P(UnpackFormatTest, ChannelsReorderedAndScaled) {
    TestLayer layer(3, 2, GetParam());
    layer.set(0, 0, 1.0f, 1.0f, 0.0f, 0.5f);
    layer.set(2, 1, 0.25f, 0.0f, 1.0f, 0.0f);
    std::vector<float> out;
    unpackLayerToRGBA(layer.view(), 3, 2, out);
    ASSERT_EQ(out.size(), 24u);
    // Only the 8-bit format rounds here: 0.5 is stored as 128 and reads back as 128/255, about
    // 0.002 too high. The other two formats hold 0.5 and 0.25 exactly.
    const float tol = GetParam() == kPixelFormat8 ? 1.0f / 255.0f : 1e-6f;
    const float* p = pixel(out, 3, 0, 0);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_NEAR(p[2], 0.5f, tol);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    const float* q = pixel(out, 3, 2, 1);
    EXPECT_FLOAT_EQ(q[1], 1.0f);
    EXPECT_NEAR(q[3], 0.25f, tol);
}

TEST_P(UnpackFormatTest, OffsetsInsideAndOutsideTheFrame) {
    TestLayer layer(4, 3, GetParam());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) layer.set(x, y, 1.0f, x / 4.0f, y / 4.0f, 0.0f);
    std::vector<float> out;
    // Origin (2, 1) puts layer pixel (x, y) at frame pixel (x + 2, y + 1), so a frame 5 wide has
    // room for layer columns 0..2 only.
    unpackLayerToRGBA(layer.view(2, 1), 5, 5, out);
    EXPECT_EQ(pixel(out, 5, 1, 1)[3], 0.0f);                  // left margin
    EXPECT_EQ(pixel(out, 5, 2, 0)[3], 0.0f);                  // top margin
    EXPECT_EQ(pixel(out, 5, 2, 1)[3], 1.0f);                  // layer (0, 0)
    EXPECT_NEAR(pixel(out, 5, 4, 3)[0], 2 / 4.0f, 1e-2f);     // layer (2, 2); (3, *) is cut off
    EXPECT_EQ(pixel(out, 5, 4, 4)[3], 0.0f);                  // below the layer

    // A negative origin crops the layer's left and top instead. With (-3, -2) a single pixel of
    // the 4 × 3 layer remains, and its neighbours in the frame must be empty.
    unpackLayerToRGBA(layer.view(-3, -2), 5, 5, out);
    EXPECT_NEAR(pixel(out, 5, 0, 0)[0], 3 / 4.0f, 1e-2f);     // layer (3, 2) lands on (0, 0)
    EXPECT_NEAR(pixel(out, 5, 0, 0)[1], 2 / 4.0f, 1e-2f);
    EXPECT_EQ(pixel(out, 5, 1, 0)[3], 0.0f);
    EXPECT_EQ(pixel(out, 5, 0, 1)[3], 0.0f);

    unpackLayerToRGBA(layer.view(10, 0), 5, 5, out);          // entirely outside
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_P(UnpackFormatTest, NegativeRowBytesReadsBottomUp) {
    TestLayer layer(2, 3, GetParam());
    layer.set(1, 0, 1.0f, 1.0f, 0.0f, 0.0f);  // stored top row
    std::vector<float> out;
    unpackLayerToRGBA(layer.flippedView(), 2, 3, out);
    EXPECT_EQ(pixel(out, 2, 1, 2)[0], 1.0f);   // now the bottom row
    EXPECT_EQ(pixel(out, 2, 1, 0)[0], 0.0f);
}

TEST_P(UnpackFormatTest, ReusedTargetIsClearedWhereTheLayerIsMissing) {
    TestLayer full(4, 4, GetParam());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) full.set(x, y, 1.0f, 1.0f, 1.0f, 1.0f);
    // The first unpack leaves alpha 1 in all 16 pixels, so a pixel the second call skips shows up
    // as 1 where 0 is expected.
    std::vector<float> out;
    unpackLayerToRGBA(full.view(), 4, 4, out);
    TestLayer small(1, 1, GetParam());
    small.set(0, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    unpackLayerToRGBA(small.view(1, 1), 4, 4, out);  // same size: no reallocation, must still clear
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(out, 4, x, y)[3], (x == 1 && y == 1) ? 1.0f : 0.0f);
}

// The numeric format value becomes the test name suffix. GoogleTest needs these names to be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, UnpackFormatTest,
                         ::testing::Values(kPixelFormat8, kPixelFormat16, kPixelFormatFloat),
                         [](const auto& info) { return std::string("format") + std::to_string(info.param); });

TEST(Unpack, ClampsOutOfRangeValues) {
    // Against a full scale of 32768, 65535 and 40000 come to about 2.0 and 1.22 and must clamp to
    // 1, while 16384 gives exactly 0.5.
    const uint16_t deep[4] = {65535, 32768, 40000, 16384};  // A R G B
    LayerBufferView v16{reinterpret_cast<const uint8_t*>(deep), 1, 1, 8, 0, 0, kPixelFormat16};
    std::vector<float> out;
    unpackLayerToRGBA(v16, 1, 1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 1.0f);

    // In A, R, G, B order this is a NaN alpha, a red above range, a green below it and a blue that
    // passes unchanged. NaN needs its own expectation because comparisons with it are false, so a
    // plain std::clamp would let it through.
    const float floats[4] = {std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f, 0.25f};
    LayerBufferView vf{reinterpret_cast<const uint8_t*>(floats), 1, 1, 16, 0, 0, kPixelFormatFloat};
    unpackLayerToRGBA(vf, 1, 1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.25f);
    EXPECT_EQ(out[3], 0.0f);  // NaN alpha reads as transparent

    const uint8_t eight[4] = {255, 255, 0, 128};
    LayerBufferView v8{eight, 1, 1, 4, 0, 0, kPixelFormat8};
    unpackLayerToRGBA(v8, 1, 1, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 128.0f / 255.0f);
    EXPECT_EQ(out[3], 1.0f);
}

TEST(Unpack, ViewsWithoutPixelsGiveTransparentImages) {
    const uint8_t pixels[4] = {255, 255, 255, 255};
    const LayerBufferView cases[] = {
        {nullptr, 1, 1, 4, 0, 0, kPixelFormat8},
        {pixels, 0, 1, 4, 0, 0, kPixelFormat8},
        {pixels, 1, -1, 4, 0, 0, kPixelFormat8},
        {pixels, 1, 1, 4, 0, 0, 9},  // unknown format: pixel size unknown, nothing is read
    };
    for (const auto& view : cases) {
        // The target starts with the wrong size and nonzero content. Resizing alone would reach 24
        // floats but keep the three sevens, so the call has to overwrite old elements too.
        std::vector<float> out(3, 7.0f);
        unpackLayerToRGBA(view, 3, 2, out);
        ASSERT_EQ(out.size(), 24u);
        for (float v : out) EXPECT_EQ(v, 0.0f);
    }
    // Here the view is valid and the frame is what has no area, so the result is an empty vector.
    std::vector<float> out;
    unpackLayerToRGBA(LayerBufferView{pixels, 1, 1, 4, 0, 0, kPixelFormat8}, 0, 5, out);
    EXPECT_TRUE(out.empty());
}

TEST(Unpack, LargeFrameIndexingDoesNotOverflow) {
    // 16384 × 16384 × 4 floats exceed 2^31: offsets must be 64-bit. A 1-pixel layer placed at
    // the far corner exercises the largest offset without reading a huge source.
    const uint8_t pixel8[4] = {255, 255, 0, 0};
    LayerBufferView v{pixel8, 1, 1, 4, 16383, 16383, kPixelFormat8};
    std::vector<float> out;
    // The output holds 2^30 floats, so this test needs 4 GiB of memory for it.
    unpackLayerToRGBA(v, 16384, 16384, out);
    ASSERT_EQ(out.size(), size_t{16384} * 16384 * 4);
    // Computed in size_t rather than through pixel(), whose index arithmetic is done in int.
    const size_t last = (size_t{16383} * 16384 + 16383) * 4;
    EXPECT_EQ(out[last + 0], 1.0f);
    EXPECT_EQ(out[last + 3], 1.0f);
    // This is the alpha of the pixel just left of the corner, which shows that the layer did not
    // spill over.
    EXPECT_EQ(out[last - 1], 0.0f);
}

// ---- bilinear sampling -------------------------------------------------------------------------

TEST(SampleBilinear, ClampsToEdgesAndInterpolates) {
    // 2 × 2 image: red channel 0, 1 / 2, 3.
    const std::vector<float> img = {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 1};
    float out[4];
    // Integer coordinates address pixels exactly, and positions outside are pulled to the nearest
    // edge: (-5, -5) reads pixel (0, 0), and (100, 100) further down reads pixel (1, 1).
    sampleRGBABilinear(img, 2, 2, -5.0f, -5.0f, out);
    EXPECT_EQ(out[0], 0.0f);
    sampleRGBABilinear(img, 2, 2, 1.0f, 0.0f, out);
    EXPECT_EQ(out[0], 1.0f);  // last column, no neighbour beyond it
    sampleRGBABilinear(img, 2, 2, 0.5f, 0.0f, out);
    EXPECT_EQ(out[0], 0.5f);  // mean of two horizontal neighbours
    // The centre weighs the four pixels equally: (0 + 1 + 2 + 3) / 4 = 1.5.
    sampleRGBABilinear(img, 2, 2, 0.5f, 0.5f, out);
    EXPECT_EQ(out[0], 1.5f);
    sampleRGBABilinear(img, 2, 2, 100.0f, 100.0f, out);
    EXPECT_EQ(out[0], 3.0f);
    // With x treated as column 0 and y = 1, the sample is the lower left pixel, whose red is 2.
    sampleRGBABilinear(img, 2, 2, std::numeric_limits<float>::quiet_NaN(), 1.0f, out);
    EXPECT_EQ(out[0], 2.0f);  // NaN reads like a position left of the image
}

TEST(SampleBilinear, EmptyOrShortImagesReadZero) {
    // Starting from nines shows that the function writes zeros rather than leaving the output
    // alone.
    float out[4] = {9, 9, 9, 9};
    sampleRGBABilinear({}, 4, 4, 1.0f, 1.0f, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // A 2 × 2 image needs 16 floats and this one has 8, so pixel (1, 1) would start at index 12,
    // past the end. The ones make a read of the existing pixels visible as a nonzero result.
    const std::vector<float> shortImage(8, 1.0f);  // claims 2 × 2 but holds 2 pixels
    sampleRGBABilinear(shortImage, 2, 2, 1.0f, 1.0f, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    sampleRGBABilinear(shortImage, 0, 2, 0.0f, 0.0f, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace curlweave
