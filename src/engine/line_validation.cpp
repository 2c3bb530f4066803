/*
 * Checks the doubly linked lines of a record array node by node and stops at the first fault in
 * index order. Each test reads only a node and its direct neighbours, so no line is walked and a
 * broken chain cannot trap the loop. The fault is returned as a value that tests true when there
 * is one, and validateLines prints it to stderr.
 */
#include "engine/line_validation.h"

#include <cstdio>

namespace curlweave {
namespace {

// The fault of one link of the active node self, or none.
LineFault linkFault(std::span<const NodeRecord> nodes, int32_t self, int32_t link, bool isNext) {
    // Only -1 means no link; -2, say, is reported as out of range.
    if (link == -1) return {};
    if (link < 0 || static_cast<size_t>(link) >= nodes.size()) return {LineFaultKind::LinkOutOfRange, self, link};
    const NodeRecord& other = nodes[static_cast<size_t>(link)];
    if (!isActive(other)) return {LineFaultKind::LinkToDeadNode, self, link};
    if ((isNext ? other.prevNode : other.nextNode) != self) return {LineFaultKind::OneWayLink, self, link};
    // Compares direct neighbours only, which is enough to hold a whole line to one identifier. Two
    // separate lines sharing one go unnoticed.
    if (other.loopID != nodes[static_cast<size_t>(self)].loopID) return {LineFaultKind::LoopIdMismatch, self, link};
    return {};
}

}  // namespace

LineFault findLineFault(std::span<const NodeRecord> nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const NodeRecord& node = nodes[i];
        if (!isActive(node)) continue;
        const int32_t self = static_cast<int32_t>(i);
        const int32_t prev = node.prevNode;
        const int32_t next = node.nextNode;
        // A link to itself is mirrored by itself: caught here rather than below.
        if (prev == self || next == self || (prev == -1 && next == -1) || (prev != -1 && prev == next)) {
            // Two links that both name node 7 would make a ring of two; two links of -1 leave a
            // node alone.
            return {LineFaultKind::TooShort, self, -1};
        }
        if (const LineFault f = linkFault(nodes, self, prev, false)) return f;
        if (const LineFault f = linkFault(nodes, self, next, true)) return f;
        // Exactly one link can be -1 here, as a node without links has already been returned.
        const bool end = prev == -1 || next == -1;
        if (end && !isPinned(node)) return {LineFaultKind::UnpinnedEnd, self, -1};
        if (!end && isPinned(node)) return {LineFaultKind::PinnedInterior, self, -1};
    }
    return {};
}

std::string describeLineFault(const LineFault& fault) {
    const std::string node = "node " + std::to_string(fault.node);
    const std::string link = "link " + std::to_string(fault.link);
    switch (fault.kind) {
        case LineFaultKind::None: return "the lines keep their rules";
        case LineFaultKind::LinkOutOfRange: return node + ": " + link + " names no record";
        case LineFaultKind::LinkToDeadNode: return node + ": " + link + " leads to a dead record";
        case LineFaultKind::OneWayLink: return node + ": " + link + " does not link back";
        case LineFaultKind::LoopIdMismatch: return node + ": " + link + " has another loop identifier";
        case LineFaultKind::UnpinnedEnd: return node + ": an open end without Pinned";
        case LineFaultKind::PinnedInterior: return node + ": Pinned inside a line";
        case LineFaultKind::TooShort: return node + ": a line of fewer than two nodes or a ring of fewer than three";
    }
    // Reached only by a kind outside the listed ones; without a default label, compilers can warn
    // about an unhandled one.
    return node + ": unknown fault";
}

bool validateLines(std::span<const NodeRecord> nodes) {
    const LineFault fault = findLineFault(nodes);
    if (!fault) return true;
    std::fprintf(stderr, "validateLines: %s\n", describeLineFault(fault).c_str());
    return false;
}

}  // namespace curlweave
