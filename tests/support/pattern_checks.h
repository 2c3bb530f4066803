#pragma once
// Geometric checks of grown patterns: what makes a picture differential growth, in numbers.

#include <vector>

#include "base/node_record.h"

namespace curlweave::test {

struct LinkCrossing {
    int a = -1;  // start node of one link
    int b = -1;  // start node of the other
};

// Pairs of active links (node → nextNode) that share no node and properly intersect.
std::vector<LinkCrossing> findLinkCrossings(const std::vector<NodeRecord>& nodes);

// Active nodes whose field pixel has a signed distance below threshold.
int countNodesOutside(const std::vector<NodeRecord>& nodes, const std::vector<float>& sdfField, int width, int height,
                      float threshold);

}  // namespace curlweave::test
