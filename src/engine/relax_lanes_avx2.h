#pragma once
// Eight-lane forms of the force pass's two vector loops, on x86-64 machines with AVX2 (chosen at
// run time; elsewhere there are none). Each takes its entries eight at a time, with the same
// operations lane by lane as the four-lane loops, and returns how far it got: the four-lane
// loop and its scalar tail take the rest. So the values are the same bits on every machine.
// Internal to the force pass.

#include <cstddef>
#include <cstdint>

#include "engine/force_terms.h"

namespace curlweave::wide {

// The machine has the lanes (and the system keeps their registers).
bool available();

// gatherWithinReach from s on: appends the slots within reach to out and returns how many;
// advances s past the entries taken.
size_t gatherWithinReach(const float* sx, const float* sy, int32_t& s, int32_t end, float px, float py, float reach2,
                         int32_t* out);

// weighNeighbours over the first entries of slots: returns how many it weighed.
size_t weighNeighbours(const float* sx, const float* sy, const int32_t* slots, size_t count, float px, float py,
                       int32_t prevSlot, int32_t nextSlot, const RepulsionLaw& law, float* pushX, float* pushY);

}  // namespace curlweave::wide
