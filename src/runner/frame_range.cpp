/*
 * Turns frame-list text into sorted, distinct frame numbers, and derives a seeded render order
 * from such a list. The parser takes comma-separated items one by one, reading numbers with a
 * cursor that moves past what was understood; anything left over in an item is an error. Errors
 * are thrown, so a caller gets the whole list or none.
 */
#include "runner/frame_range.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "runner/runner_error.h"
#include "runner/text_util.h"

namespace curlweave::runner {
namespace {

[[noreturn]] void badRange(const std::string& item, const std::string& why) {
    throw RunnerError(ExitStatus::Usage, "frame range '" + item + "': " + why);
}

// Reads an optionally signed decimal integer at pos; false when none is there.
bool readInt(const std::string& s, size_t& pos, long long& value) {
    // Works on a copy of the cursor, so pos and value change only on success. In "-5--1" the first
    // call takes -5, the caller takes the dash and the second call takes -1.
    size_t p = pos;
    if (p < s.size() && s[p] == '-') ++p;
    const size_t digitsStart = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    // At most nine digits, so each value fits the cast to int in parseFrameList.
    if (p == digitsStart || p - digitsStart > 9) return false;
    value = std::strtoll(s.substr(pos, p - pos).c_str(), nullptr, 10);
    pos = p;
    return true;
}

}  // namespace

std::vector<int> parseFrameList(const std::string& text) {
    std::vector<int> frames;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // One past the end stops the loop. A trailing comma leaves start equal to the size, which
        // gives one more, empty item and so an error, as empty text does.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        if (item.empty()) badRange(text, "empty item");
        size_t pos = 0;
        long long first = 0, last = 0, step = 1;
        if (!readInt(item, pos, first)) badRange(item, "expected a frame number (as in 1-120, 1-120x2 or 1,5,10-20)");
        last = first;
        if (pos < item.size() && item[pos] == '-') {
            ++pos;
            if (!readInt(item, pos, last)) badRange(item, "expected the last frame after '-'");
            if (pos < item.size() && item[pos] == 'x') {
                ++pos;
                if (!readInt(item, pos, step) || step < 1) badRange(item, "the step after 'x' must be a whole number of at least 1");
            }
        }
        if (pos != item.size()) badRange(item, "unexpected '" + item.substr(pos) + "'");
        if (last < first) badRange(item, "the last frame comes before the first");
        // "1-10x4" gives 1, 5 and 9: the last frame is included only when a step lands on it.
        for (long long f = first; f <= last; f += step) {
            // Repeats count towards the limit, as duplicates are removed only after the loop.
            if (frames.size() >= kMaxFrames) badRange(text, "more than " + std::to_string(kMaxFrames) + " frames");
            frames.push_back(static_cast<int>(f));
        }
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

std::vector<int> shuffledOrder(const std::vector<int>& frames, uint64_t seed) {
    std::vector<int> order = frames;
    std::mt19937_64 generator(seed);
    // Fisher-Yates with a plain modulo reduction (its bias is irrelevant here): identical on
    // every platform, unlike std::shuffle and the standard distributions.
    for (size_t i = order.size(); i > 1; --i) {
        // j may equal i - 1, which leaves that element in place.
        const size_t j = static_cast<size_t>(generator() % i);
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

}  // namespace curlweave::runner
