#pragma once
// The rules the lines of a node array keep between topology events, checked in the debug and
// sanitizer builds after every one (spawn, split, collapse, pinch cut, compaction, restore):
//   - a link of an active node is -1 or names an active record, which links back to it;
//   - the nodes linked along one line share its loop identifier;
//   - a line is a ring of at least three nodes, none pinned, or an open line of at least two
//     whose two ends (and only they) are pinned.
// Dead records may keep any links. The rules are local, so checking them allocates nothing.

#include <cstdint>
#include <span>
#include <string>

#include "base/node_record.h"

namespace curlweave {

enum class LineFaultKind : uint8_t {
    None,
    LinkOutOfRange,   // names no record
    LinkToDeadNode,   // a dangling link
    OneWayLink,       // the linked node does not link back
    LoopIdMismatch,   // the linked node belongs to another line
    UnpinnedEnd,      // an open end that is not pinned (a ring broken open)
    PinnedInterior,   // a pinned node inside a line
    TooShort,         // a lone node, or a ring of one or two
};

struct LineFault {
    LineFaultKind kind = LineFaultKind::None;
    int32_t node = -1;  // the active record at fault
    int32_t link = -1;  // the link it holds that breaks the rule, when one does
    explicit operator bool() const { return kind != LineFaultKind::None; }
};

// The first fault in record order.
LineFault findLineFault(std::span<const NodeRecord> nodes);
std::string describeLineFault(const LineFault& fault);

// True when the lines keep the rules; otherwise reports the first fault on stderr and returns
// false, for CURLWEAVE_DCHECK(validateLines(nodes)).
bool validateLines(std::span<const NodeRecord> nodes);

}  // namespace curlweave
