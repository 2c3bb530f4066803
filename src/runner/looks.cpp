/*
 * Picks the folder that preset files are read from, lists its .json files with one-line
 * descriptions, and resolves a typed name to one entry. The path from looksFolder is what
 * listLooks takes, and findLook searches the list that returns. Nothing is cached here, so each
 * call goes back to the environment or the disk. findLook returns a reference into the caller's
 * vector, which must outlive it.
 */
#include "runner/looks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runner/name_match.h"
#include "runner/runner_error.h"
#include "runner/text_util.h"

namespace curlweave::runner {
namespace {

// The error_code overload makes a path that is absent or unreadable count as no folder instead of
// throwing.
bool isFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// A file that is empty or cannot be opened leaves the line empty and gives "". A first line "//
// Soft waves" gives "Soft waves"; a first line "{" gives "".
std::string descriptionOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    line = trim(line);
    return line.rfind("//", 0) == 0 ? trim(line.substr(2)) : "";
}

}  // namespace

std::string looksFolder() {
    // An empty value counts as unset. A value naming no folder is an error rather than a fall
    // through to the other places, so a mistyped path cannot quietly select different presets.
    if (const char* dir = std::getenv("CURLWEAVE_LOOKS_DIR"); dir != nullptr && *dir != '\0') {
        if (!isFolder(dir)) throw RunnerError(ExitStatus::InputFile, std::string("CURLWEAVE_LOOKS_DIR='") + dir + "': no such folder");
        return dir;
    }
    std::error_code ec;
    // This link is Linux's path to the running executable; where it cannot be read, ec is set and
    // the installed folder is not tried.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
#ifdef CURLWEAVE_INSTALLED_LOOKS_DIR
    if (!ec) {
        const std::filesystem::path installed = (self.parent_path() / CURLWEAVE_INSTALLED_LOOKS_DIR).lexically_normal();
        if (isFolder(installed)) return installed.string();
    }
#endif
#ifdef CURLWEAVE_SOURCE_LOOKS_DIR
    if (isFolder(CURLWEAVE_SOURCE_LOOKS_DIR)) return CURLWEAVE_SOURCE_LOOKS_DIR;
#endif
    throw RunnerError(ExitStatus::InputFile,
                      "no looks folder: neither share/curlweave/looks beside the program nor the source tree's looks/ "
                      "(CURLWEAVE_LOOKS_DIR names another)");
}

std::vector<Look> listLooks(const std::string& folder) {
    std::vector<Look> looks;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".json" || !entry.is_regular_file(ec)) continue;
        looks.push_back({entry.path().stem().string(), entry.path().string(), descriptionOf(entry.path().string())});
    }
    // Directory order is unspecified, so sorting keeps listings stable, and also which two names
    // an ambiguous prefix reports.
    std::sort(looks.begin(), looks.end(), [](const Look& a, const Look& b) { return a.name < b.name; });
    return looks;
}

const Look& findLook(const std::vector<Look>& looks, const std::string& name) {
    std::vector<std::string> names;
    // Built in the same order as looks, so an index from the match serves both vectors.
    for (const Look& look : looks) names.push_back(look.name);
    const NameMatch match = matchName(names, trim(name), NameRule::Lenient);
    // Tested before the unknown case because an ambiguous match also has found equal to kNone.
    if (match.ambiguous())
        throw RunnerError(ExitStatus::Parameter, "look '" + name + "' is ambiguous: it begins '" + names[match.closest] +
                                                     "' and '" + names[match.second] + "'");
    if (match.found == NameMatch::kNone)
        throw RunnerError(ExitStatus::Parameter,
                          "unknown look '" + name + "'" + didYouMean(names, match) + "; `curlweave looks` lists them");
    return looks[match.found];
}

}  // namespace curlweave::runner
