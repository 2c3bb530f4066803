#pragma once
// One line per parameter on what it does to the picture, for `curlweave params` and the
// README. Kept on the renderer's side, keyed by the display names exactly as the plug-in
// registers them: the plug-in's table and its interface with the host stay as they are, and a
// test holds the two together (every registered name has a line, every line a registered name).

#include <string>
#include <utility>
#include <vector>

namespace curlweave::runner {

// (display name, description) in the plug-in's order; groups included.
const std::vector<std::pair<std::string, std::string>>& paramDescriptions();

// The description of a display name; empty when there is none (a group's end, another plug-in).
std::string paramDescription(const std::string& name);

}  // namespace curlweave::runner
