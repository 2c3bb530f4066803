#pragma once
// Everything `curlweave render` (and `params`, `preset`) is asked to do, as parsed from the
// command line; the render job reads nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/missing_frames.h"
#include "runner/param_settings.h"

namespace curlweave::runner {

// A layer's file and its place relative to the source's top-left corner (full-resolution
// pixels), as a host places a layer of another size.
struct LayerOption {
    std::string path;     // empty: not given
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    std::string colourSpace;  // empty: by the file's type (sRGB, or scene-linear for float files)
};

// One parameter assignment from the command line, kept in command-line order.
struct Assignment {
    enum class Kind { Set, Key, Hold } kind = Kind::Set;
    std::string text;     // "Name=value" or "Name=f:v,f:v"
};

struct RenderOptions {
    std::string pluginPath;                 // empty: next to the executable, then the build tree
    LayerOption source;                     // empty path: the built-in default scene
    LayerOption collider;                   // empty: the source itself; "none": no collider
    LayerOption interference;               // empty or "none": no interference layer
    std::string frames;                     // empty: the source's frames, or 1-48
    std::string fps = "24";                 // frames per second: "24", "29.97", "30000/1001"
    std::vector<std::string> outputs;       // image patterns, single images, .mp4 / .gif
    int depth = 0;                          // 8, 16 or 32; 0: 8 for PNG, 32 for EXR
    int downsample = 1;                     // 1 full, 2 half, 4 quarter
    std::string resetAt;                    // frames at which Reset Simulation is pressed
    MissingFrames missing = MissingFrames::Error;  // frames a sequence lacks
    std::optional<int> shotStart;           // the shot's first frame, when the frames rendered are a chunk of it
    bool shuffled = false;
    uint64_t seed = 1;                      // of the shuffled order
    std::vector<std::string> looks;         // shipped presets by name, applied before the files
    std::vector<std::string> presets;       // in order; later files win
    std::vector<Assignment> assignments;    // after the presets, in order; later ones win
    bool overwrite = false;                 // -y
    bool quiet = false;                     // nothing on stderr but errors
    bool jsonProgress = false;              // --progress json: frames reported as JSON lines
    std::string progressFile;               // where the JSON lines go; empty: standard output
    bool verbose = false;
    bool fullExtent = false;                // keep the pixels the effect adds around the layer
    std::string contactSheet;               // a PNG of every frame's thumbnail, when given
    int32_t sceneWidth = 1920;              // the default scene's size
    int32_t sceneHeight = 1080;
    bool sceneSizeGiven = false;
    int threads = 0;                        // worker threads (--threads, else CURLWEAVE_THREADS); 0: every core
    std::string workingSpace = "srgb";      // the host's working colour space
    std::vector<std::string> outputColourSpaces;  // "SPACE" for every output, or "OUTPUT=SPACE"
    bool half = false;                      // EXR frames in half float
    std::string exrCompression = "zip";
};

}  // namespace curlweave::runner
