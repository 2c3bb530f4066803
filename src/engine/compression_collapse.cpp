// Compression collapse: a node that came too close to its successor (or strayed deep outside
// the domain) is merged into it, and a loop that shrank to three nodes is dissolved. Pinned ends
// of open lines are never merged.

#include <cmath>

#include "base/check.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

void collapseCompressedNodes(std::vector<NodeRecord>& nodes, std::span<const float> field, const SubStepQuantities& q,
                             EngineDiagnostics& diagnostics) {
    const size_t count = nodes.size();
    const float collapseDist = q.nearEff * (q.settling ? 0.48f : 0.65f);
    const bool outsideTest = q.useAlphaDomain && q.hasField;
    const float deepOutside = -1.5f * q.nearEff;

    for (size_t k = 0; k < count; ++k) {
        // The scattered records and field pixel of a node a little ahead.
        if (k + 8 < count) {
            const NodeRecord& ahead = nodes[k + 8];
            if (validLink(ahead.nextNode, count)) __builtin_prefetch(nodes.data() + ahead.nextNode);
            if (validLink(ahead.prevNode, count)) __builtin_prefetch(nodes.data() + ahead.prevNode);
            if (outsideTest) __builtin_prefetch(fieldAt(field, q.width, q.height, ahead.x, ahead.y));
        }
        NodeRecord& a = nodes[k];
        if (!isActive(a) || isPinned(a)) continue;
        // An active node that is not pinned lies inside a line or on a ring of three or more, so
        // both its links and its next node's next link name other active records; the guards
        // only keep a broken array from being read out of bounds.
        const int32_t next = a.nextNode;
        CURLWEAVE_DCHECK(validLink(next, count) && static_cast<size_t>(next) != k);
        if (!validLink(next, count) || static_cast<size_t>(next) == k) continue;
        NodeRecord& b = nodes[static_cast<size_t>(next)];
        CURLWEAVE_DCHECK(isActive(b));
        if (!isActive(b) || isPinned(b)) continue;
        const int32_t prev = a.prevNode;
        CURLWEAVE_DCHECK(validLink(prev, count) && prev != next);
        if (!validLink(prev, count) || prev == next) continue;
        const int32_t nn = b.nextNode;
        CURLWEAVE_DCHECK(validLink(nn, count));
        if (!validLink(nn, count)) continue;

        if (prev == nn) {
            // A loop of three nodes is dissolved whatever its size on screen; links stay.
            a.flags = 0;
            b.flags = 0;
            nodes[static_cast<size_t>(prev)].flags = 0;
            diagnostics.collapses += 3;
            continue;
        }

        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        const bool deep = outsideTest && fieldAt(field, q.width, q.height, a.x, a.y)[0] < deepOutside;
        if (d < collapseDist || deep) {
            b.x = (a.x + b.x) * 0.5f;
            b.y = (a.y + b.y) * 0.5f;
            nodes[static_cast<size_t>(prev)].nextNode = next;
            b.prevNode = prev;
            a.flags = 0;
            a.prevNode = -1;
            a.nextNode = -1;
            ++diagnostics.collapses;
        }
    }
}

}  // namespace curlweave
