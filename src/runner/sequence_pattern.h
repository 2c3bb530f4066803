#pragma once
// File names of image sequences, as command-line renderers write them: "frame_%04d.png"
// (printf-style, zero padded to 4) or "frame_####.png" (one # per digit). A name without a
// placeholder is a single file used for every frame.

#include <string>

namespace curlweave::runner {

struct SequencePattern {
    std::string text;      // as given
    std::string prefix;    // before the placeholder ("%%" already turned into "%")
    std::string suffix;    // after it
    int padding = 0;       // minimum digits, the sign counting as one as in printf
    bool isSequence = false;
};

// Throws RunnerError (Usage) naming the pattern when it has more than one placeholder or a
// malformed one ("%5x").
SequencePattern parseSequencePattern(const std::string& text);

// The file name of a frame; the text itself when the pattern has no placeholder.
std::string frameFileName(const SequencePattern& pattern, int frame);

}  // namespace curlweave::runner
