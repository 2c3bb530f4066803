#pragma once
// Frames a layer's sequence (or video) lacks within the frames rendered: gaps in a sequence, or
// a sequence shorter than the range. By default they are an error naming them, since a render
// over whatever frames exist is rarely what was meant; --missing hold stands in the nearest
// earlier frame the layer has, --missing black a transparent frame.

#include <memory>
#include <string>
#include <vector>

#include "runner/layer_source.h"

namespace curlweave::runner {

enum class MissingFrames { Error, Hold, Black };

// The frames of needed (ascending) that source has not.
std::vector<int> missingFramesOf(LayerSource& source, const std::vector<int>& needed);

// The source with each of its missing frames filled as policy says. Throws RunnerError
// (InputFile) naming the layer by role ("the collider"), the frames and the ways round them
// for MissingFrames::Error, and for a held frame with no earlier frame to hold.
std::unique_ptr<LayerSource> fillMissingFrames(std::unique_ptr<LayerSource> source, const std::vector<int>& missing,
                                               MissingFrames policy, const std::string& role);

// "4", "4-6", "1, 4-6, 9": frames as a frame range reads them.
std::string describeFrames(const std::vector<int>& frames);

}  // namespace curlweave::runner
