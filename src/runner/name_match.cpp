#include "runner/name_match.h"

#include <algorithm>

#include "runner/text_util.h"

namespace curlweave::runner {
namespace {

// The fewest edits (a swap of two neighbouring letters counting as one) that turn text into some
// beginning of name: a typo in a long name's first words is as near as one in a short name.
size_t prefixEditDistance(const std::string& text, const std::string& name) {
    std::vector<size_t> before(name.size() + 1), previous(name.size() + 1), row(name.size() + 1);
    for (size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= text.size(); ++i) {
        before.swap(previous);
        previous.swap(row);
        row[0] = i;
        for (size_t j = 1; j <= name.size(); ++j) {
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (text[i - 1] == name[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && text[i - 1] == name[j - 2] && text[i - 2] == name[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
    }
    return *std::min_element(row.begin(), row.end());
}

// Near misses only: a few edits, and few for the length typed (any one-letter text is one edit
// from every name).
bool nearEnough(size_t distance, size_t length) { return distance < 4 && distance * 3 <= length; }

}  // namespace

NameMatch matchName(const std::vector<std::string>& names, const std::string& text, NameRule rule,
                    const std::vector<bool>& candidates) {
    const auto candidate = [&](size_t i) { return !names[i].empty() && (candidates.empty() || candidates[i]); };
    NameMatch match;
    for (size_t i = 0; i < names.size() && match.found == NameMatch::kNone; ++i)
        if (!names[i].empty() && names[i] == text) match.found = i;
    if (match.found != NameMatch::kNone) return match;

    // What the lenient rule finds, as the match or (exact rule) as the hint.
    const std::string key = lower(text);
    size_t folded = NameMatch::kNone, prefixed = NameMatch::kNone, second = NameMatch::kNone;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        const std::string name = lower(names[i]);
        if (name == key && folded == NameMatch::kNone) folded = i;
        if (!key.empty() && candidate(i) && name.rfind(key, 0) == 0) {
            if (prefixed == NameMatch::kNone) prefixed = i;
            else if (second == NameMatch::kNone) second = i;
        }
    }
    if (rule == NameRule::Lenient) {
        if (folded != NameMatch::kNone) {
            match.found = folded;
            return match;
        }
        if (prefixed != NameMatch::kNone && second == NameMatch::kNone) {
            match.found = prefixed;
            return match;
        }
        if (second != NameMatch::kNone) {  // ambiguous: the two first names it begins
            match.closest = prefixed;
            match.second = second;
            return match;
        }
    } else if (folded != NameMatch::kNone || prefixed != NameMatch::kNone) {
        match.closest = folded != NameMatch::kNone ? folded : prefixed;
        return match;
    }
    if (key.empty()) return match;
    size_t best = static_cast<size_t>(-1);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!candidate(i)) continue;
        const size_t d = prefixEditDistance(key, lower(names[i]));
        if (d < best && nearEnough(d, key.size())) best = d, match.closest = i;
    }
    return match;
}

std::string didYouMean(const std::vector<std::string>& names, const NameMatch& match) {
    if (match.closest == NameMatch::kNone) return "";
    return " (did you mean '" + names[match.closest] + "'?)";
}

}  // namespace curlweave::runner
