#pragma once
// Looks: preset files shipped with the renderer (the repository's looks/ folder, installed
// under share/curlweave/looks) that show the effect's range, applied by name with --look. A
// look's first line is a comment saying what it looks like.

#include <string>
#include <vector>

namespace curlweave::runner {

struct Look {
    std::string name;         // the file's name without .json: "coral"
    std::string path;
    std::string description;  // the first line's comment
};

// The folder looks are read from: $CURLWEAVE_LOOKS_DIR when set, else share/curlweave/looks
// beside the installed program, else the source tree's looks/. Throws RunnerError (InputFile)
// when none exists.
std::string looksFolder();

// The looks of a folder, by name.
std::vector<Look> listLooks(const std::string& folder);

// By name: exact, regardless of case, or a unique prefix. Throws RunnerError (Parameter)
// naming the closest look for a near miss.
const Look& findLook(const std::vector<Look>& looks, const std::string& name);

}  // namespace curlweave::runner
