#pragma once
// Scenes made in code for tests, benchmarks and the renderer's default scene: hand-built
// domains (a disc, a ring, a rectangle) written straight into an engine's distance field and
// island list, and a pattern grown inside one.

#include "engine/curlweave_engine.h"
#include "base/engine_params.h"

namespace curlweave::scenario {

// Writes a disc domain by hand into engine.sdfField (signed distance positive inside, unit inward
// direction in channels 1-2, channel 3 zero) and engine.islands (one island with its contour),
// disc at the frame centre with radius 0.45*min(width,height).
void setDiscDomain(CurlweaveEngine& engine, int width, int height);

// A ring between two radii around the frame centre: the field's walls are both circles, and the
// island list holds the ring twice, once with its outer contour (clockwise on screen) and once
// with its inner one (counter-clockwise), as the island search reports a ring.
void setRingDomain(CurlweaveEngine& engine, int width, int height, float innerRadius, float outerRadius);

// An axis-aligned rectangle [x0, x1] × [y0, y1] (pixel centres) as the domain, one island.
void setRectangleDomain(CurlweaveEngine& engine, int width, int height, float x0, float y0, float x1, float y1);

// Seeds (seedInitialTopology) and runs sub-steps (advanceSubSteps, global numbering from 0) until at
// least targetNodes active nodes exist or a bounded number of sub-steps has run; deterministic.
void growPattern(CurlweaveEngine& engine, const EngineParams& params, int width, int height, int targetNodes,
                 bool useAlphaDomain);

// Number of active nodes.
int countActiveNodes(const CurlweaveEngine& engine);

}  // namespace curlweave::scenario
