#pragma once
// Small text helpers for command-line values, parameter names and popup items.

#include <algorithm>
#include <cctype>
#include <string>

namespace curlweave::runner {

// ASCII lower case: names and items are compared without regard to case.
inline std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Without leading and trailing blanks and tabs.
inline std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace curlweave::runner
