#pragma once
// Frame rate to host time: a host counts time in units of 1 / timeScale seconds and a frame
// lasts timeStep units, so frame n starts at n × timeStep. Rates are kept exact: 24 is 24/1,
// 12.5 is 25/2, and the NTSC rates 23.976, 29.97 and 59.94 are 24000/1001, 30000/1001 and
// 60000/1001 (as "30000/1001" may also be written).

#include <cstdint>
#include <string>

namespace curlweave::runner {

struct FrameRate {
    uint32_t timeScale = 24;  // units per second
    int32_t timeStep = 1;     // units per frame
    double fps() const { return static_cast<double>(timeScale) / timeStep; }
};

// Throws RunnerError (Usage) quoting the text.
FrameRate parseFrameRate(const std::string& text);

// n × timeStep; throws RunnerError (Usage) naming the frame when it does not fit host time.
int32_t hostTimeOfFrame(int frame, const FrameRate& rate);

}  // namespace curlweave::runner
