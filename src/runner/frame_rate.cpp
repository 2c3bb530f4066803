/*
 * Converts a typed frame rate to an exact reduced fraction, and a frame number to host time with
 * it. Fractions, decimals and whole numbers all end as num / den, which is then reduced and
 * range-checked in one place. Text or times that do not fit are thrown as usage errors.
 */
#include "runner/frame_rate.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

[[noreturn]] void badRate(const std::string& text) {
    throw RunnerError(ExitStatus::Usage, "frame rate '" + text + "': expected a rate such as 24, 29.97 or 30000/1001 (0.1 to 1000)");
}

bool wholeNumber(const std::string& s, uint64_t& value) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

}  // namespace

FrameRate parseFrameRate(const std::string& text) {
    // Only these spellings select the 1001 ratios: "29.970" goes through the decimal branch and
    // becomes 2997/100.
    if (text == "23.976" || text == "23.98") return {24000, 1001};
    if (text == "29.97") return {30000, 1001};
    if (text == "59.94") return {60000, 1001};
    uint64_t num = 0, den = 1;
    const size_t slash = text.find('/');
    const size_t dot = text.find('.');
    if (slash != std::string::npos) {
        if (!wholeNumber(text.substr(0, slash), num) || !wholeNumber(text.substr(slash + 1), den)) badRate(text);
    } else if (dot != std::string::npos) {
        const std::string whole = text.substr(0, dot), fraction = text.substr(dot + 1);
        uint64_t w = 0, f = 0;
        // The whole part may be empty but the fraction may not: ".5" is 1/2, while "24." is
        // refused.
        if ((!whole.empty() && !wholeNumber(whole, w)) || !wholeNumber(fraction, f) || fraction.size() > 6) badRate(text);
        den = 1;
        for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
        // "12.5" gives w = 12, f = 5 and den = 10, so num = 125; dividing both by 5 leaves 25/2.
        num = w * den + f;
    } else if (!wholeNumber(text, num)) {
        badRate(text);
    }
    // Must come before the divisions below; a den of 0 can be typed, as in "24/0".
    if (num == 0 || den == 0) badRate(text);
    const uint64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
    const double fps = static_cast<double>(num) / static_cast<double>(den);
    if (fps < 0.1 || fps > 1000.0 || num > UINT32_MAX || den > INT32_MAX) badRate(text);
    return {static_cast<uint32_t>(num), static_cast<int32_t>(den)};
}

int32_t hostTimeOfFrame(int frame, const FrameRate& rate) {
    // Multiplied in 64 bits so that the range check sees the true product. At a timeStep of 1001,
    // frame 2145338 gives 2147483338 and still fits; the next one does not.
    const int64_t time = static_cast<int64_t>(frame) * rate.timeStep;
    if (time > INT32_MAX || time < INT32_MIN)
        throw RunnerError(ExitStatus::Usage, "frame " + std::to_string(frame) + " lies beyond the host's time range at this frame rate");
    return static_cast<int32_t>(time);
}

}  // namespace curlweave::runner
