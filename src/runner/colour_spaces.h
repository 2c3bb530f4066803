#pragma once
// The colour spaces that files and the host's working space are in, through OpenColorIO: the
// studio config $OCIO names when it is set, otherwise a config built here with the spaces a
// renderer for a host in a non-linear working space needs:
//   "sRGB - Texture"          (aliases srgb_tx, srgb): display-referred sRGB, the default working
//                             space and the space of 8- and 16-bit files and of video;
//   "Linear Rec.709 (sRGB)"   (aliases lin_rec709, linear; role scene_linear): scene-linear with
//                             Rec.709 primaries, the space of float files;
//   "Raw"                     (alias raw; role data): values passed as they are.
// The names are those of OpenColorIO's ACES configs, so the same options work with a studio
// config that has them.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "runner/colour_conversion.h"

namespace curlweave::runner {

// What a space is, as far as a file's colour metadata can say it.
struct ColourSpaceInfo {
    std::string name;  // canonical
    enum class Encoding { Srgb, Linear, Data, Other } encoding = Encoding::Other;
    bool hasChromaticities = false;
    std::array<float, 8> chromaticities{};  // red, green, blue and white x, y (CIE 1931)
};

// The two defaults a file or the working space falls back on.
enum class DefaultSpace { Srgb, SceneLinear };

class ColourSpaces {
public:
    // The config $OCIO names when it is set and not empty, else the built-in one. Throws
    // RunnerError (InputFile) naming the file when it does not load.
    static ColourSpaces fromEnvironment();
    static ColourSpaces builtIn();

    // The canonical name of a space given by its name, an alias or a role (case as the config
    // has it), or by one of the shorthands srgb, linear and raw. Throws RunnerError (Usage)
    // naming `what` (as "--source-colorspace") and the config when there is no such space.
    std::string resolve(const std::string& name, const std::string& what) const;
    // The space a default stands for in this config (in a studio config: the scene_linear
    // role, or the first of the usual sRGB names it has). Throws RunnerError (Usage) naming
    // what needs it when the config has none.
    std::string defaultSpace(DefaultSpace kind, const std::string& what) const;
    ColourSpaceInfo describe(const std::string& canonicalName) const;
    // From one canonical space to another; the identity when nothing changes.
    ColourConversion conversion(const std::string& from, const std::string& to) const;
    // "the built-in colour config" or "the OCIO config '/path'".
    std::string configName() const;

    struct Impl;

private:
    explicit ColourSpaces(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace curlweave::runner
