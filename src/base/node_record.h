#pragma once
// One node of a growing line. The layout is a wire format shared with the GPU node buffer:
// twelve 4-byte little-endian fields, no padding.

#include <cstddef>
#include <cstdint>

namespace curlweave {

enum NodeFlag : uint32_t {
    Active = 1,  // takes part in simulation, rendering and counts
    Pinned = 2,  // relaxation and integration leave it in place (open line ends)
};

struct NodeRecord {
    float x = 0.0f;         //  0: position, frame pixels
    float y = 0.0f;         //  4: rows grow downwards
    float dx = 0.0f;        //  8: displacement of the current sub-step
    float dy = 0.0f;        // 12
    float r = 0.0f;         // 16: colour 0..1
    float g = 0.0f;         // 20
    float b = 0.0f;         // 24
    float age = 0.0f;       // 28: maturity 0..1
    int32_t prevNode = -1;  // 32: previous node of the line, -1 for none
    int32_t nextNode = -1;  // 36: next node of the line, -1 for none
    int32_t loopID = 0;     // 40: identifier of the line
    uint32_t flags = 0;     // 44: NodeFlag bits
};

static_assert(sizeof(NodeRecord) == 48, "NodeRecord is a 48-byte wire format");
static_assert(offsetof(NodeRecord, x) == 0);
static_assert(offsetof(NodeRecord, y) == 4);
static_assert(offsetof(NodeRecord, dx) == 8);
static_assert(offsetof(NodeRecord, dy) == 12);
static_assert(offsetof(NodeRecord, r) == 16);
static_assert(offsetof(NodeRecord, g) == 20);
static_assert(offsetof(NodeRecord, b) == 24);
static_assert(offsetof(NodeRecord, age) == 28);
static_assert(offsetof(NodeRecord, prevNode) == 32);
static_assert(offsetof(NodeRecord, nextNode) == 36);
static_assert(offsetof(NodeRecord, loopID) == 40);
static_assert(offsetof(NodeRecord, flags) == 44);

inline bool isActive(const NodeRecord& n) { return (n.flags & Active) != 0; }
inline bool isPinned(const NodeRecord& n) { return (n.flags & Pinned) != 0; }

}  // namespace curlweave
