#pragma once
// The colour conversions of one render: every layer from its file's colour space to the host's
// working space, every output from the working space to its own. A file's space is the one its
// option names, else its type's: sRGB for PNG, JPEG, 8- and 16-bit TIFF, DPX, video and the
// default scene; scene-linear for EXR and float TIFF. With the default working space (sRGB) an
// sRGB file passes unconverted, so 8- and 16-bit inputs reach the effect exactly as before.

#include <string>
#include <vector>

#include "runner/colour_conversion.h"
#include "runner/colour_spaces.h"
#include "runner/file_image.h"
#include "runner/output_targets.h"
#include "runner/render_options.h"

namespace curlweave::runner {

// A layer's way into the working space: integer and float files of one layer may differ (TIFF).
struct LayerColour {
    ColourConversion integer;
    ColourConversion floating;
    const ColourConversion& forFile(const FileImage& file) const {
        return file.sampleType == SampleType::F32 ? floating : integer;
    }
};

class ColourPlan {
public:
    // Loads $OCIO's config (or the built-in one) and resolves the working space. Throws
    // RunnerError: InputFile for a config that does not load, Usage for an unknown space.
    explicit ColourPlan(const RenderOptions& options);

    // role: "source", "collider" or "interference"; generated: pixels drawn in code.
    LayerColour forLayer(const std::string& role, const LayerOption& layer, bool generated) const;
    // Gives every target its colour space (--output-colorspace, else its type's), conversion
    // and file metadata; half and compression from the options. Throws RunnerError (Usage) for
    // an --output-colorspace naming no output or an unknown space.
    void assignOutputs(std::vector<OutputTarget>& targets) const;
    // The working space to sRGB (the contact sheet is a picture to look at).
    ColourConversion toSrgb() const;
    const std::string& workingSpace() const { return working_; }
    // One line for -v: the config and the working space.
    std::string describe() const;

private:
    std::string fileSpace(const std::string& given, const std::string& what, DefaultSpace fallback) const;

    const RenderOptions& options_;
    ColourSpaces spaces_;
    std::string working_;
};

}  // namespace curlweave::runner
