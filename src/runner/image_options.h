#pragma once
// The render options about colour and how frames are stored: the working space, each layer's
// and output's colour space, half-float EXR and its compression.

#include "runner/render_options.h"

namespace CLI {
class App;
}

namespace curlweave::runner {

void addImageOptions(CLI::App* render, RenderOptions& options);

}  // namespace curlweave::runner
