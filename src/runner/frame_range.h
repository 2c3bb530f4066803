#pragma once
// Frame lists as command-line renderers take them: "1-120", "1-120x2" (every second frame),
// "7", and comma lists of these ("1,5,10-20"). Negative frames are written with a leading
// minus ("-5--1").

#include <cstdint>
#include <string>
#include <vector>

namespace curlweave::runner {

constexpr size_t kMaxFrames = 1000000;

// Distinct frames in ascending order. Throws RunnerError (Usage) quoting the bad item.
std::vector<int> parseFrameList(const std::string& text);

// The order frames are rendered in: a permutation of frames drawn from seed. The same seed gives
// the same order on every machine (a fixed generator and a fixed reduction, not std::shuffle).
std::vector<int> shuffledOrder(const std::vector<int>& frames, uint64_t seed);

}  // namespace curlweave::runner
