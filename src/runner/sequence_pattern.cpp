/*
 * Splits an output or input name around its single frame-number placeholder, then rebuilds the
 * name for a given frame. The parser scans once, left to right, and rejects bad text by throwing a
 * usage error; the formatter relies on the padding limit the parser enforces.
 */
#include "runner/sequence_pattern.h"

#include <cstdio>
#include <cstdlib>

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

[[noreturn]] void badPattern(const std::string& text, const std::string& why) {
    throw RunnerError(ExitStatus::Usage, "file pattern '" + text + "': " + why);
}

}  // namespace

SequencePattern parseSequencePattern(const std::string& text) {
    SequencePattern pattern;
    pattern.text = text;
    // Literal characters go wherever this points: the prefix until a placeholder is met, the
    // suffix after it.
    std::string* part = &pattern.prefix;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '%') {
            if (i + 1 < text.size() && text[i + 1] == '%') {
                part->push_back('%');
                i += 2;
                continue;
            }
            // For "%04d" at i = 0, j stops at 3 on the 'd', the digits are "04", padding becomes 4
            // and scanning resumes at 4.
            size_t j = i + 1;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (j >= text.size() || text[j] != 'd') badPattern(text, "only %d, %0Nd or #### placeholders are understood");
            const std::string digits = text.substr(i + 1, j - i - 1);
            // Two digits at most keep atoi in range and the padded number within frameFileName's
            // 128-byte buffer.
            if (digits.size() > 2) badPattern(text, "padding is limited to 99 digits");
            if (pattern.isSequence) badPattern(text, "more than one frame-number placeholder");
            pattern.isSequence = true;
            pattern.padding = digits.empty() ? 0 : std::atoi(digits.c_str());
            part = &pattern.suffix;
            i = j + 1;
        } else if (c == '#') {
            size_t j = i;
            while (j < text.size() && text[j] == '#') ++j;
            if (pattern.isSequence) badPattern(text, "more than one frame-number placeholder");
            if (j - i > 99) badPattern(text, "padding is limited to 99 digits");
            pattern.isSequence = true;
            pattern.padding = static_cast<int>(j - i);
            part = &pattern.suffix;
            i = j;
        } else {
            part->push_back(c);
            ++i;
        }
    }
    if (!pattern.isSequence) {
        pattern.prefix = text;  // literal: no "%%" folding for a plain name
        pattern.suffix.clear();
    }
    return pattern;
}

std::string frameFileName(const SequencePattern& pattern, int frame) {
    if (!pattern.isSequence) return pattern.text;
    char digits[128];
    // Padding is a minimum: with 4, frame 7 gives "0007", -5 gives "-005" and 12345 stays whole; 0
    // adds no zeros.
    std::snprintf(digits, sizeof(digits), "%0*d", pattern.padding, frame);
    return pattern.prefix + digits + pattern.suffix;
}

}  // namespace curlweave::runner
