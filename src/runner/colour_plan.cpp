/*
 * Decides which colour space each layer and output of one render is in, and builds the conversions
 * into and out of the working space. The constructor loads the config and fixes the working space;
 * the other methods only read them, so layers and outputs can be planned in either order. A space
 * named by an option goes through resolve and a missing one through defaultSpace, so conversion
 * gets canonical names either way.
 */
#include "runner/colour_plan.h"

#include "runner/image_io.h"
#include "runner/runner_error.h"

namespace curlweave::runner {

// Members are initialised in the order the class declares them, so spaces_ must stay declared
// before working_, which calls it here. options_ is a reference: the caller's options must outlive
// the plan.
ColourPlan::ColourPlan(const RenderOptions& options)
    : options_(options),
      spaces_(ColourSpaces::fromEnvironment()),
      working_(spaces_.resolve(options.workingSpace, "--working-space")) {}

std::string ColourPlan::fileSpace(const std::string& given, const std::string& what, DefaultSpace fallback) const {
    return given.empty() ? spaces_.defaultSpace(fallback, what) : spaces_.resolve(given, what);
}

LayerColour ColourPlan::forLayer(const std::string& role, const LayerOption& layer, bool generated) const {
    const std::string what = "--" + role + "-colorspace";
    // Generated pixels have no file type to go by; Unknown gives them sRGB for both conversions
    // unless the option names a space.
    const FileKind kind = generated ? FileKind::Unknown : fileKindOf(layer.path);
    const bool floatIsLinear = kind == FileKind::Exr || kind == FileKind::Tiff;
    LayerColour colour;
    colour.integer = spaces_.conversion(
        fileSpace(layer.colourSpace, what, kind == FileKind::Exr ? DefaultSpace::SceneLinear : DefaultSpace::Srgb), working_);
    colour.floating = spaces_.conversion(
        fileSpace(layer.colourSpace, what, floatIsLinear ? DefaultSpace::SceneLinear : DefaultSpace::Srgb), working_);
    return colour;
}

void ColourPlan::assignOutputs(std::vector<OutputTarget>& targets) const {
    // "SPACE" for every output, "OUTPUT=SPACE" for one; the last of each kind counts.
    std::string everyOutput;
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string& entry : options_.outputColourSpaces) {
        // The last '=' splits the entry, so an output path may contain one: 'a=b.exr=ACEScg' is
        // output 'a=b.exr' with space 'ACEScg'.
        const size_t eq = entry.rfind('=');
        if (eq == std::string::npos) {
            everyOutput = entry;
            continue;
        }
        const std::string output = entry.substr(0, eq);
        bool found = false;
        for (const OutputTarget& t : targets) found = found || t.text == output;
        if (!found)
            throw RunnerError(ExitStatus::Usage, "--output-colorspace '" + entry + "': no output '" + output +
                                                     "' (name it exactly as -o gives it)");
        named.emplace_back(output, entry.substr(eq + 1));
    }
    for (OutputTarget& t : targets) {
        // A named entry beats the general one even when it stands earlier on the command line.
        std::string given = everyOutput;
        for (const auto& [output, space] : named)
            if (output == t.text) given = space;
        const bool linear = t.fileKind == FileKind::Exr || (t.fileKind == FileKind::Tiff && t.sampleType == SampleType::F32);
        t.colourSpace = fileSpace(given, "--output-colorspace for '" + t.text + "'",
                                  linear ? DefaultSpace::SceneLinear : DefaultSpace::Srgb);
        t.fromWorking = spaces_.conversion(working_, t.colourSpace);
        const ColourSpaceInfo info = spaces_.describe(t.colourSpace);
        t.write.colourSpace = t.colourSpace;
        t.write.srgb = info.encoding == ColourSpaceInfo::Encoding::Srgb;
        t.write.linear = info.encoding == ColourSpaceInfo::Encoding::Linear;
        t.write.hasChromaticities = info.hasChromaticities;
        t.write.chromaticities = info.chromaticities;
        t.write.half = options_.half;
        t.write.exrCompression = options_.exrCompression;
    }
}

ColourConversion ColourPlan::toSrgb() const {
    return spaces_.conversion(working_, spaces_.defaultSpace(DefaultSpace::Srgb, "the contact sheet"));
}

std::string ColourPlan::describe() const { return "colour: " + spaces_.configName() + ", working space '" + working_ + "'"; }

}  // namespace curlweave::runner
