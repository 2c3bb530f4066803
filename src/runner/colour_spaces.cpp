/*
 * Finds colour spaces by name, alias, role or default in an OpenColorIO config, and turns pairs of
 * them into conversions. A ColourSpaces shares one constant config, either loaded from the path in
 * $OCIO or put together in code. Text from the user first goes through resolve or defaultSpace,
 * which give a canonical name; describe and conversion expect that name and do not know the
 * shorthands. A space that cannot be found ends in a RunnerError with status Usage, and a config
 * that fails to load or convert in one with InputFile.
 */
#include "runner/colour_spaces.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "runner/colour_processor.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

// These are the canonical names in the built-in config and also the first entries of the lists
// below, so a search through a list meets them first.
constexpr const char* kSrgbName = "sRGB - Texture";
constexpr const char* kLinearName = "Linear Rec.709 (sRGB)";
constexpr const char* kRawName = "Raw";

// Names (and aliases) the usual configs give these spaces: OpenColorIO's ACES configs, the
// older ACES 1.x studio configs, and common hand-written ones. Compared without case.
const std::initializer_list<const char*> kSrgbNames = {
    kSrgbName, "srgb_tx", "Utility - sRGB - Texture", "Input - Generic - sRGB - Texture", "srgb_texture", "sRGB", "srgb"};
// Order matters in this list and the sRGB one: defaultSpace takes the first entry the config has.
// describe only asks whether a space is among them.
const std::initializer_list<const char*> kLinearRec709Names = {
    kLinearName, "lin_rec709", "lin_rec709_srgb", "Utility - Linear - sRGB", "Utility - Linear - Rec.709",
    "lin_srgb", "Linear sRGB", "linear"};
const std::initializer_list<const char*> kAcesCgNames = {"ACEScg", "lin_ap1", "ACES - ACEScg"};
const std::initializer_list<const char*> kAces2065Names = {"ACES2065-1", "lin_ap0", "ACES - ACES2065-1"};

// describe uses this array for sRGB as well as linear Rec.709, because the two share primaries and
// white and differ only in the curve.
constexpr std::array<float, 8> kRec709Chromaticities = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
constexpr std::array<float, 8> kAp1Chromaticities = {0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f};
// The negative y of blue belongs to the AP0 definition: that primary is not a visible colour, so
// the value must not be clamped to zero.
constexpr std::array<float, 8> kAp0Chromaticities = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.0770f, 0.32168f, 0.33767f};

// The sizes are compared first so that std::equal cannot run past the end of the shorter text. The
// characters are taken as unsigned because tolower is undefined for the negative values a plain
// char can have outside ASCII.
bool sameName(const std::string& a, const char* b) {
    const std::string other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool oneOf(const std::string& name, const std::initializer_list<const char*>& names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return sameName(name, n); });
}

// The space's name or one of its aliases is among names.
bool known(const OCIO::ConstColorSpaceRcPtr& space, const std::initializer_list<const char*>& names) {
    if (oneOf(space->getName(), names)) return true;
    for (size_t i = 0; i < space->getNumAliases(); ++i)
        if (oneOf(space->getAlias(i), names)) return true;
    return false;
}

// Makes a library message fit a one-line report: 'bad\nfile\n' becomes 'bad file'.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

OCIO::ConstConfigRcPtr makeBuiltInConfig() {
    OCIO::ConfigRcPtr config = OCIO::Config::Create();
    // Scene-linear Rec.709 is the reference: the other spaces are defined by their way to it.
    OCIO::ColorSpaceRcPtr linear = OCIO::ColorSpace::Create();
    linear->setName(kLinearName);
    linear->addAlias("lin_rec709");
    linear->addAlias("linear");
    linear->setFamily("Utility");
    linear->setEncoding("scene-linear");
    config->addColorSpace(linear);

    // The sRGB curve (IEC 61966-2-1): a 2.4 power with offset 0.055 and a linear toe, decoded
    // on the way to the reference.
    OCIO::ExponentWithLinearTransformRcPtr curve = OCIO::ExponentWithLinearTransform::Create();
    // The fourth entry is alpha: gamma 1 with offset 0 leaves it alone. For colour, an encoded 0.5
    // becomes ((0.5 + 0.055) / 1.055) to the power 2.4, about 0.214 in linear light.
    const double gamma[4] = {2.4, 2.4, 2.4, 1.0};
    const double offset[4] = {0.055, 0.055, 0.055, 0.0};
    curve->setGamma(gamma);
    curve->setOffset(offset);
    OCIO::ColorSpaceRcPtr srgb = OCIO::ColorSpace::Create();
    srgb->setName(kSrgbName);
    srgb->addAlias("srgb_tx");
    srgb->addAlias("srgb");
    srgb->setFamily("Utility");
    srgb->setEncoding("sdr-video");
    // Only the decoding direction is given; OpenColorIO inverts it when a conversion goes from
    // linear to sRGB.
    srgb->setTransform(curve, OCIO::COLORSPACE_DIR_TO_REFERENCE);
    config->addColorSpace(srgb);

    OCIO::ColorSpaceRcPtr raw = OCIO::ColorSpace::Create();
    raw->setName(kRawName);
    raw->addAlias("raw");
    raw->setFamily("Utility");
    raw->setEncoding("data");
    // OpenColorIO does not transform to or from a data space, so conversion returns the identity
    // for a pair with Raw in it.
    raw->setIsData(true);
    config->addColorSpace(raw);

    // defaultSpace asks for this role before it tries names. Roles also work as names in resolve,
    // because getColorSpace accepts them.
    config->setRole(OCIO::ROLE_SCENE_LINEAR, kLinearName);
    config->setRole(OCIO::ROLE_RENDERING, kLinearName);
    config->setRole(OCIO::ROLE_DATA, kRawName);
    config->setRole(OCIO::ROLE_COLOR_PICKING, kSrgbName);
    config->setRole(OCIO::ROLE_TEXTURE_PAINT, kSrgbName);
    config->setRole(OCIO::ROLE_MATTE_PAINT, kSrgbName);
    config->setRole(OCIO::ROLE_DEFAULT, kSrgbName);
    return config;
}

void quietLibrary() {
    // Errors come back as exceptions and are reported as one line; the library's own warnings
    // on stderr would break the renderer's one-line reports.
    static std::once_flag once;
    // The logging level is global to the process, so setting it once serves every config, and
    // call_once keeps concurrent first uses from setting it twice.
    std::call_once(once, [] { OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE); });
}

}  // namespace

// Defined here so that the header needs no OpenColorIO include. Copies of a ColourSpaces point to
// the same Impl.
struct ColourSpaces::Impl {
    OCIO::ConstConfigRcPtr config;
    std::string source;  // empty: built in
};

ColourSpaces ColourSpaces::builtIn() {
    quietLibrary();
    auto impl = std::make_shared<Impl>();
    impl->config = makeBuiltInConfig();
    return ColourSpaces(std::move(impl));
}

ColourSpaces ColourSpaces::fromEnvironment() {
    const char* path = std::getenv("OCIO");
    if (path == nullptr || *path == '\0') return builtIn();
    quietLibrary();
    auto impl = std::make_shared<Impl>();
    // Set before loading because the error message below quotes it. A source that is not empty
    // also tells configName and resolve that the config is not the built-in one.
    impl->source = path;
    try {
        impl->config = OCIO::Config::CreateFromFile(path);
    } catch (const OCIO::Exception& e) {
        throw RunnerError(ExitStatus::InputFile, "the OCIO config '" + impl->source + "' (from $OCIO) cannot be loaded: " +
                                                     oneLine(e.what()));
    }
    return ColourSpaces(std::move(impl));
}

std::string ColourSpaces::configName() const {
    return impl_->source.empty() ? "the built-in colour config" : "the OCIO config '" + impl_->source + "'";
}

std::string ColourSpaces::defaultSpace(DefaultSpace kind, const std::string& what) const {
    const OCIO::ConstConfigRcPtr& config = impl_->config;
    if (kind == DefaultSpace::SceneLinear) {
        // The role comes before the names: a studio config whose scene_linear is ACEScg gives
        // ACEScg even when it has a linear Rec.709 space too. getName returns the space's own
        // name, not the role's.
        if (const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(OCIO::ROLE_SCENE_LINEAR)) return space->getName();
        for (const char* name : kLinearRec709Names)
            if (const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(name)) return space->getName();
        throw RunnerError(ExitStatus::Usage, what + " defaults to scene-linear, and " + configName() +
                                                 " has no scene_linear role; name a colour space");
    }
    for (const char* name : kSrgbNames)
        if (const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(name)) return space->getName();
    throw RunnerError(ExitStatus::Usage, what + " defaults to sRGB, and " + configName() +
                                             " has no space named 'sRGB - Texture', 'srgb_tx' or 'sRGB'; name a colour space");
}

std::string ColourSpaces::resolve(const std::string& name, const std::string& what) const {
    if (name.empty()) throw RunnerError(ExitStatus::Usage, what + ": no colour space named");
    // The config's own names, aliases and roles come first, so a studio space called 'linear' is
    // not hidden by the shorthand below.
    if (const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(name.c_str())) return space->getName();
    // Shorthands for a studio config that lacks them as aliases.
    if (sameName(name, "srgb")) return defaultSpace(DefaultSpace::Srgb, what);
    // Here 'linear' means the config's scene-linear space, not Rec.709 as such: where the
    // scene_linear role is ACEScg and nothing is called 'linear', it resolves to ACEScg.
    if (sameName(name, "linear") || sameName(name, "scene_linear")) return defaultSpace(DefaultSpace::SceneLinear, what);
    if (sameName(name, "raw") || sameName(name, "data")) {
        // The first space the config marks as data stands for raw, whatever it is called. With
        // none, control falls through to the error.
        for (int i = 0; i < impl_->config->getNumColorSpaces(); ++i) {
            const char* n = impl_->config->getColorSpaceNameByIndex(i);
            if (impl_->config->getColorSpace(n)->isData()) return n;
        }
    }
    std::string hint;
    if (impl_->source.empty()) hint = " (it has 'sRGB - Texture', 'Linear Rec.709 (sRGB)' and 'Raw'; set $OCIO for a studio config)";
    throw RunnerError(ExitStatus::Usage, what + " '" + name + "': no such colour space in " + configName() + hint);
}

ColourSpaceInfo ColourSpaces::describe(const std::string& canonicalName) const {
    ColourSpaceInfo info;
    info.name = canonicalName;
    const OCIO::ConstColorSpaceRcPtr space = impl_->config->getColorSpace(canonicalName.c_str());
    // An unknown name is no error here: the result keeps the encoding Other and has no
    // chromaticities.
    if (!space) return info;
    const auto chromaticities = [&](const std::array<float, 8>& values) {
        info.hasChromaticities = true;
        info.chromaticities = values;
    };
    // The data flag comes from the config and is tested first; the other cases go by name and
    // alias alone. No transform is examined, so a linear studio space under an unlisted name stays
    // Other, without chromaticities.
    if (space->isData()) {
        info.encoding = ColourSpaceInfo::Encoding::Data;
    } else if (known(space, kSrgbNames)) {
        info.encoding = ColourSpaceInfo::Encoding::Srgb;
        chromaticities(kRec709Chromaticities);
    } else if (known(space, kLinearRec709Names)) {
        info.encoding = ColourSpaceInfo::Encoding::Linear;
        chromaticities(kRec709Chromaticities);
    } else if (known(space, kAcesCgNames)) {
        info.encoding = ColourSpaceInfo::Encoding::Linear;
        chromaticities(kAp1Chromaticities);
    } else if (known(space, kAces2065Names)) {
        info.encoding = ColourSpaceInfo::Encoding::Linear;
        chromaticities(kAp0Chromaticities);
    }
    return info;
}

ColourConversion ColourSpaces::conversion(const std::string& from, const std::string& to) const {
    if (sameName(from, to.c_str())) return {};
    try {
        const OCIO::ConstProcessorRcPtr processor = impl_->config->getProcessor(from.c_str(), to.c_str());
        // Two different names can still mean the same values, for example when both spaces have no
        // transform. The empty conversion then spares the pixels a pointless pass.
        if (processor->isNoOp()) return {};
        auto wrapped = std::make_shared<ColourProcessor>();
        // Built once here and shared by copies of the conversion. The default CPU processor works
        // on 32-bit float, which is what apply hands it.
        wrapped->cpu = processor->getDefaultCPUProcessor();
        return ColourConversion(std::move(wrapped), from, to);
    } catch (const OCIO::Exception& e) {
        throw RunnerError(ExitStatus::InputFile, configName() + " cannot convert from '" + from + "' to '" + to + "': " +
                                                     oneLine(e.what()));
    }
}

}  // namespace curlweave::runner
