#pragma once
// What the plug-in keeps in the host's per-instance sequence data: the instance's identifier in
// the registry and its count of Reset Simulation presses. The host saves these 8 bytes in its
// projects, in the machine's byte order, and flattening copies them unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace curlweave {

struct SequenceData {
    uint32_t instanceID = 0;   // bytes 0-3: registry identifier; 0 = none given yet
    uint32_t resetCounter = 0; // bytes 4-7: Reset Simulation presses; wraps at 2^32
};
static_assert(sizeof(SequenceData) == 8, "the stored format is 8 bytes");
static_assert(offsetof(SequenceData, instanceID) == 0 && offsetof(SequenceData, resetCounter) == 4,
              "field offsets are part of the stored format");

// The host's bytes need not be aligned for the record, so they are copied, not cast.
inline SequenceData readSequenceData(const void* bytes) {
    SequenceData data;
    std::memcpy(&data, bytes, sizeof data);
    return data;
}

inline void writeSequenceData(void* bytes, const SequenceData& data) { std::memcpy(bytes, &data, sizeof data); }

}  // namespace curlweave
