/*
 * Registers the colour and storage options on a command-line parser. Nothing is read here: each
 * option is bound to a field of the caller's RenderOptions, which parsing fills in later, so that
 * object must outlive the parse. Colour space names are stored as typed.
 */
#include "runner/image_options.h"

#include <CLI/CLI.hpp>

#include "runner/image_io.h"

namespace curlweave::runner {

void addImageOptions(CLI::App* render, RenderOptions& options) {
    const std::string group = "Colour and storage";
    render
        ->add_option("--working-space", options.workingSpace,
                     "The host's working colour space: srgb (display-referred, the default), linear (scene-linear "
                     "Rec.709), or any space of $OCIO's config")
        ->type_name("SPACE")
        ->group(group)
        ->take_last();
    // Registers one layer's option. field must be a reference to the caller's member, since the
    // parser writes through it after this function has returned.
    const auto layerSpace = [&](const char* name, std::string& field, const char* layer) {
        render
            ->add_option(name, field,
                         std::string("The colour space of the ") + layer +
                             "'s files (default: sRGB; scene-linear for EXR and float TIFF); raw: no conversion")
            ->type_name("SPACE")
            ->group(group)
            ->take_last();
    };
    layerSpace("--source-colorspace", options.source.colourSpace, "source");
    layerSpace("--collider-colorspace", options.collider.colourSpace, "collider");
    layerSpace("--interference-colorspace", options.interference.colourSpace, "interference layer");
    // Each use takes one value and take_all keeps them all, so two uses give two entries in order.
    // The OUTPUT= part is not split off here.
    render
        ->add_option("--output-colorspace", options.outputColourSpaces,
                     "The colour space outputs are written in: SPACE for every output, OUTPUT=SPACE for one "
                     "(default: sRGB; scene-linear for EXR and float TIFF); repeatable")
        ->type_name("[OUTPUT=]SPACE")
        ->group(group)
        ->expected(1)
        ->take_all();
    render->add_flag("--half", options.half, "EXR frames in 16-bit half float (default 32-bit float)")->group(group);
    render
        ->add_option("--exr-compression", options.exrCompression, "EXR compression (default zip)")
        ->check(CLI::IsMember(exrCompressions()))
        ->group(group)
        ->take_last();
}

}  // namespace curlweave::runner
