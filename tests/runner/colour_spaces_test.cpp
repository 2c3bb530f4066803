// Colour spaces and conversions: known values of the sRGB curve both ways, alpha never touched,
// names, aliases and roles, and a studio config through $OCIO.

#include "runner/colour_spaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "runner/runner_error.h"
#include "runner_test_support.h"

namespace curlweave::runner {
namespace {

// Converts one grey pixel of value v (alpha a); returns the converted pixel.
std::vector<float> convertGrey(const ColourConversion& conversion, float v, float a = 1.0f) {
    std::vector<float> px = {v, v, v, a};
    // The second argument counts pixels, not floats: one pixel is four values.
    conversion.apply(px.data(), 1);
    return px;
}

TEST(ColourSpaces, SrgbCurveMatchesItsKnownValuesBothWays) {
    const ColourSpaces spaces = ColourSpaces::builtIn();
    const ColourConversion decode = spaces.conversion("sRGB - Texture", "Linear Rec.709 (sRGB)");
    const ColourConversion encode = spaces.conversion("Linear Rec.709 (sRGB)", "sRGB - Texture");
    // Stops the test here if no conversion was built, since the values below would then say
    // nothing about the curve.
    ASSERT_FALSE(decode.isIdentity());
    // sRGB value → linear value, as IEC 61966-2-1 tabulates them (the library's curve meets the
    // straight toe where its slope does, a hair from the standard's 0.04045: hence 2e-5 there).
    const std::pair<float, float> known[] = {{0.0f, 0.0f}, {0.5f, 0.2140f}, {1.0f, 1.0f}, {0.04045f, 0.0031308f},
                                             {0.4613561f, 0.18f}, {0.7353569f, 0.5f}};
    // Each pair is checked in both directions. For 0.5 the curve gives ((0.5 + 0.055) / 1.055)^2.4
    // ≈ 0.2140, and encoding 0.2140 must lead back to 0.5.
    for (const auto& [srgb, linear] : known) {
        EXPECT_NEAR(convertGrey(decode, srgb)[0], linear, linear < 0.01f ? 2e-5 : 1e-4) << srgb;
        EXPECT_NEAR(convertGrey(encode, linear)[0], srgb, 2e-4) << linear;
    }
    // There and back is float rounding.
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 64) EXPECT_NEAR(convertGrey(encode, convertGrey(decode, v)[0])[0], v, 2e-7) << v;
}

TEST(ColourSpaces, AlphaIsNeverConverted) {
    const ColourSpaces spaces = ColourSpaces::builtIn();
    const ColourConversion decode = spaces.conversion("srgb_tx", "lin_rec709");
    std::vector<float> px;
    // Includes 0, where a conversion that divides by alpha would go wrong, and 2 and -1, which
    // would reveal clamping to 0..1.
    const float alphas[] = {0.0f, 0.3f, 0.5f, 1.0f, 2.0f, -1.0f};
    for (float a : alphas) px.insert(px.end(), {0.5f, 0.25f, 0.75f, a});
    decode.apply(px.data(), px.size() / 4);
    for (size_t i = 0; i < std::size(alphas); ++i) {
        // Compared exactly, since alpha has to pass through without even a rounding error.
        EXPECT_EQ(px[i * 4 + 3], alphas[i]);
        EXPECT_NEAR(px[i * 4], 0.2140f, 1e-4);  // the colour is converted whatever the alpha
    }
}

TEST(ColourSpaces, NamesAliasesRolesAndShorthandsResolveToTheCanonicalName) {
    const ColourSpaces spaces = ColourSpaces::builtIn();
    // Covers the canonical names themselves, aliases, a different letter case, roles such as
    // scene_linear, and the short forms srgb and linear.
    const std::pair<const char*, const char*> names[] = {
        {"sRGB - Texture", "sRGB - Texture"},
        {"srgb_tx", "sRGB - Texture"},
        {"srgb", "sRGB - Texture"},
        {"SRGB", "sRGB - Texture"},
        {"color_picking", "sRGB - Texture"},
        {"Linear Rec.709 (sRGB)", "Linear Rec.709 (sRGB)"},
        {"lin_rec709", "Linear Rec.709 (sRGB)"},
        {"linear", "Linear Rec.709 (sRGB)"},
        {"scene_linear", "Linear Rec.709 (sRGB)"},
        {"raw", "Raw"},
        {"data", "Raw"},
    };
    // The second argument does not affect the lookup; it is the text that opens the error message,
    // as the failing case below shows.
    for (const auto& [given, canonical] : names) EXPECT_EQ(spaces.resolve(given, "--source-colorspace"), canonical) << given;
    try {
        spaces.resolve("ACEScg", "--output-colorspace for 'out.exr'");
        // Reached only if resolve returns instead of throwing.
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(e.status(), ExitStatus::Usage);
        // The whole text is compared, so a change to the wording or to the list of built-in spaces
        // has to be made here too.
        EXPECT_EQ(std::string(e.what()),
                  "--output-colorspace for 'out.exr' 'ACEScg': no such colour space in the built-in colour config (it has "
                  "'sRGB - Texture', 'Linear Rec.709 (sRGB)' and 'Raw'; set $OCIO for a studio config)");
    }
    // No conversion where nothing changes: the same space by another name, or raw values.
    EXPECT_TRUE(spaces.conversion("sRGB - Texture", "sRGB - Texture").isIdentity());
    // Raw holds data rather than colour, so a conversion with Raw on either side leaves the values
    // as they are.
    EXPECT_TRUE(spaces.conversion("Raw", "Linear Rec.709 (sRGB)").isIdentity());
    EXPECT_TRUE(spaces.conversion("sRGB - Texture", "Raw").isIdentity());
    EXPECT_EQ(spaces.defaultSpace(DefaultSpace::Srgb, "x"), "sRGB - Texture");
    EXPECT_EQ(spaces.defaultSpace(DefaultSpace::SceneLinear, "x"), "Linear Rec.709 (sRGB)");
}

TEST(ColourSpaces, MetadataOfTheKnownSpaces) {
    const ColourSpaces spaces = ColourSpaces::builtIn();
    const ColourSpaceInfo srgb = spaces.describe("sRGB - Texture");
    EXPECT_EQ(srgb.encoding, ColourSpaceInfo::Encoding::Srgb);
    ASSERT_TRUE(srgb.hasChromaticities);
    // Four x, y pairs: red, green, blue and the white point, here the Rec.709 primaries with D65
    // white.
    EXPECT_EQ(srgb.chromaticities, (std::array<float, 8>{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f}));
    const ColourSpaceInfo linear = spaces.describe("Linear Rec.709 (sRGB)");
    EXPECT_EQ(linear.encoding, ColourSpaceInfo::Encoding::Linear);
    // The two spaces differ only in their curve, so their primaries and white must be equal.
    EXPECT_EQ(linear.chromaticities, srgb.chromaticities);
    EXPECT_EQ(spaces.describe("Raw").encoding, ColourSpaceInfo::Encoding::Data);
    EXPECT_FALSE(spaces.describe("Raw").hasChromaticities);
}

class StudioConfigTest : public test::ScratchTest {
protected:
    // The variable belongs to the whole process, so it is removed after each test, even a failed
    // one; otherwise later tests that read the environment would pick up this config.
    void TearDown() override {
        ::unsetenv("OCIO");
        ScratchTest::TearDown();
    }
};

TEST_F(StudioConfigTest, OcioConfigIsUsedWithItsOwnNamesAndRoles) {
    // A small ACES-style config: ACEScg is scene_linear, and the sRGB space has an older name.
    std::ofstream(path("studio.ocio")) << R"(ocio_profile_version: 2
roles:
  scene_linear: ACEScg
  data: Raw
  default: ACEScg
colorspaces:
  - !<ColorSpace>
    name: ACEScg
    aliases: [lin_ap1]
  - !<ColorSpace>
    name: Utility - sRGB - Texture
    to_scene_reference: !<GroupTransform>
      children:
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055}
        - !<MatrixTransform> {matrix: [0.6131, 0.3395, 0.0474, 0, 0.0702, 0.9163, 0.0135, 0, 0.0206, 0.1096, 0.8698, 0, 0, 0, 0, 1]}
  - !<ColorSpace>
    name: Raw
    isdata: true
)";
    ::setenv("OCIO", path("studio.ocio").c_str(), 1);
    // The variable must be set before this call, which reads it to find the config.
    const ColourSpaces spaces = ColourSpaces::fromEnvironment();
    EXPECT_EQ(spaces.configName(), "the OCIO config '" + path("studio.ocio") + "'");
    EXPECT_EQ(spaces.defaultSpace(DefaultSpace::SceneLinear, "x"), "ACEScg");
    // The config has neither a color_picking role nor a space called "sRGB - Texture", so the
    // default has to be found under the older name.
    EXPECT_EQ(spaces.defaultSpace(DefaultSpace::Srgb, "x"), "Utility - sRGB - Texture");
    EXPECT_EQ(spaces.resolve("linear", "x"), "ACEScg");  // the shorthands follow the config's roles
    EXPECT_EQ(spaces.resolve("srgb", "x"), "Utility - sRGB - Texture");
    EXPECT_EQ(spaces.resolve("lin_ap1", "x"), "ACEScg");
    EXPECT_EQ(spaces.resolve("raw", "x"), "Raw");
    const ColourSpaceInfo acescg = spaces.describe("ACEScg");
    EXPECT_EQ(acescg.encoding, ColourSpaceInfo::Encoding::Linear);
    // The config text gives no chromaticities, so these values must be supplied for the space: the
    // AP1 primaries with the ACES white point.
    EXPECT_EQ(acescg.chromaticities, (std::array<float, 8>{0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f}));
    // Grey stays grey through the primaries' matrix: sRGB 0.5 is linear 0.2140 in ACEScg too.
    const std::vector<float> grey = convertGrey(spaces.conversion("Utility - sRGB - Texture", "ACEScg"), 0.5f);
    // Each row of the matrix sums to 1 (0.6131 + 0.3395 + 0.0474 = 1), so equal inputs give equal
    // outputs. The tolerance allows for the config's rounded coefficients.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], 0.2140f, 2e-4);
    // A name the studio config lacks is an error that names the config.
    try {
        // This name exists in the built-in config, so the error also proves that a studio config
        // replaces the built-in one and does not extend it.
        spaces.resolve("Linear Rec.709 (sRGB)", "--working-space");
        ADD_FAILURE();
    } catch (const RunnerError& e) {
        EXPECT_EQ(std::string(e.what()), "--working-space 'Linear Rec.709 (sRGB)': no such colour space in the OCIO config '" +
                                             path("studio.ocio") + "'");
    }
}

TEST_F(StudioConfigTest, BrokenOrMissingConfigIsAnInputErrorAndEmptyOcioMeansBuiltIn) {
    std::ofstream(path("broken.ocio")) << "ocio_profile_version: 2\ncolorspaces: [ this is not\n";
    // The first file exists but its list is never closed, so it cannot be parsed; the second is
    // never created. Both must be reported in the same way.
    for (const std::string name : {"broken.ocio", "missing.ocio"}) {
        ::setenv("OCIO", path(name).c_str(), 1);
        try {
            ColourSpaces::fromEnvironment();
            ADD_FAILURE() << name;
        } catch (const RunnerError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.status(), ExitStatus::InputFile);
            // rfind with position 0 tests for a prefix. What follows is the reason for the
            // failure, which is not compared.
            EXPECT_EQ(message.rfind("the OCIO config '" + path(name) + "' (from $OCIO) cannot be loaded: ", 0), 0u) << message;
            // The message has to stay on one line, even if the reason it quotes had several.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    ::setenv("OCIO", "", 1);
    EXPECT_EQ(ColourSpaces::fromEnvironment().configName(), "the built-in colour config");
}

}  // namespace
}  // namespace curlweave::runner
