#pragma once
// Small builders for simulation tests: hand-made fields, lines and random tangles, and a hash
// of a node array for determinism checks.

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/curlweave_engine.h"
#include "base/node_record.h"

namespace curlweave::test {

using Points = std::vector<std::pair<float, float>>;

// FNV-1a over the bytes of every record: equal only for bit-identical arrays.
uint64_t hashNodes(const std::vector<NodeRecord>& nodes);

// Every pixel the same: signed distance d, inward direction (gx, gy), interference w.
void fillUniformField(CurlweaveEngine& engine, int width, int height, float d, float gx, float gy, float w = 0.0f);

// n points on a circle, counter-clockwise in angle order (clockwise on screen).
Points circlePoints(float cx, float cy, float radius, int n);

// A closed loop or open line appended to engine.nodes with every field set by hand (no
// clamping, no colour sampling), for phase tests that need exact positions. Returns the index
// of its first node.
int appendLine(std::vector<NodeRecord>& nodes, const Points& points, bool closed, int32_t loopID);

// Random wiggly closed loops packed into a width × height frame (positions within the band),
// several per loop identifier family, for differential tests of the fast searches.
void appendRandomLoops(std::vector<NodeRecord>& nodes, std::mt19937& rng, int width, int height, int loops,
                       int minPoints, int maxPoints, float spacing);

// A field with random walls: signed distance to the nearest of a few random circles' edges
// (positive inside any of them), direction towards the inside, random interference.
void fillRandomField(std::vector<float>& field, std::mt19937& rng, int width, int height, bool interference);

// Walls everywhere: thin outside stripes of random period and slant, so that many pairs of
// nearby nodes have a wall between them.
void fillStripeField(std::vector<float>& field, std::mt19937& rng, int width, int height);

// Inside everywhere except single outside pixels scattered with the given density: walls too
// small for any smoothness argument, found only by looking at the exact pixel.
void fillPepperField(std::vector<float>& field, std::mt19937& rng, int width, int height, float density);

}  // namespace curlweave::test
