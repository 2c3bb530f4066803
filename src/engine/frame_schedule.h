#pragma once
// How many sub-steps each simulated frame gets, how they are numbered and which parameter copy
// they run with. Pure functions of the parameter record, shared by both simulation modes.

#include "base/engine_params.h"

namespace curlweave {

struct FrameStepBudget {
    float spf = 0.0f;  // the user's steps per frame, at least 0
    float eff = 0.0f;  // raised so that boil and interference always get a few sub-steps
    int n = 0;         // sub-steps per simulated frame: eff rounded up
};

FrameStepBudget computeFrameStepBudget(const EngineParams& params);

// Global index of frame i's first sub-step: the pre-roll owns 0 .. baseSteps − 1 and every frame
// owns its own block of n after it, whichever way the frame is reached. Saturates at the int range.
int firstSubStepOfFrame(int baseSteps, long long frame, int n);

// The parameter copy frame i is simulated with: its own frame number, a synthetic time for frames
// other than the requested one, and the step size and split rate shared out over n sub-steps.
EngineParams makeFrameParams(const EngineParams& params, int frame, const FrameStepBudget& budget);

// Sub-steps of a stateless frame: the pre-roll plus the frame's share, never negative.
int statelessStepCount(const EngineParams& params, const FrameStepBudget& budget);

// The most sub-steps one stateless evaluation simulates. A stateless frame re-simulates from
// the first sub-step, so its work grows with the frame number: at the defaults (a pre-roll of
// 60, 2.5 steps per frame) frame 99,976 is the last within it, past an hour at 24 fps; at 10
// steps per frame frame 24,994, at the maximum 50 frame 4,998. Later frames show the pattern of
// the limit's sub-step, with a WARN line, instead of keeping a render thread for hours (a host
// asking for time INT_MAX would wait for ever).
// Fuzz builds lower it, so that frames past it stay cheap enough to fuzz.
#ifndef CURLWEAVE_MAX_STATELESS_SUB_STEPS
#define CURLWEAVE_MAX_STATELESS_SUB_STEPS 250000
#endif
inline constexpr int kMaxStatelessSubSteps = CURLWEAVE_MAX_STATELESS_SUB_STEPS;

}  // namespace curlweave
