#pragma once
// Resolving a name the user typed (a parameter, a popup item, a look) against the names that
// exist, the way command-line tools take option names: exact, then regardless of case, then a
// unique prefix; and the closest name as a hint when nothing matches. Files that are written
// once and read many times (presets) ask for exact names only, so a stray prefix cannot
// silently pick a parameter.

#include <cstddef>
#include <string>
#include <vector>

namespace curlweave::runner {

enum class NameRule {
    Lenient,  // exact, case-insensitive, unique case-insensitive prefix
    Exact,    // exact only
};

struct NameMatch {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t found = kNone;    // the index of the name that matched
    size_t closest = kNone;  // nothing matched: the nearest name worth suggesting, if any
    size_t second = kNone;   // Lenient, ambiguous prefix: closest and this are two names it begins

    bool ambiguous() const { return found == kNone && second != kNone; }
};

// candidates[i] false leaves names[i] out of prefix matches and hints (it still matches in full).
NameMatch matchName(const std::vector<std::string>& names, const std::string& text, NameRule rule,
                    const std::vector<bool>& candidates = {});

// " (did you mean 'X'?)" for a match with a closest name, otherwise "".
std::string didYouMean(const std::vector<std::string>& names, const NameMatch& match);

}  // namespace curlweave::runner
