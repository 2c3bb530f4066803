// One simulation sub-step: grid, forces (offered to the GPU first), integration, then the
// topology events (splitting, collapse, pinch) on the same grid.

#include <algorithm>

#include "engine/curlweave_engine.h"
#include "engine/simulation_scratch.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

void CurlweaveEngine::runSimulationSubStep(const EngineParams& params, int width, int height, int stepIndex,
                                           bool useAlphaDomain, EngineDiagnostics& diagnostics) {
    const size_t n = nodes.size();
    if (n < 2) return;  // no grid, no forces, no ageing, no growth

    const SubStepQuantities q =
        deriveSubStepQuantities(params, width, height, stepIndex, n, useAlphaDomain, sdfField.size());
    SimulationScratch& scratch = *scratch_;
    buildSpatialGrid(nodes, q, scratch.grid);

    // Force pass: the GPU takes it when its context is valid and the array is large enough.
    const std::span<const float> field(sdfField);
    bool forcesDone = false;
    if (metal) {
        forcesDone = metal->dispatchRelaxForces(nodes, scratch.grid.cellHeads, scratch.grid.nodeNextInCell, sdfField,
                                                q.gridCols, q.gridRows, width, height, q.nearEff, q.cellSize,
                                                q.stepEff, params.wallMargin, params.wallRepulsion, useAlphaDomain,
                                                q.interferenceActive, q.boilAmp, q.boilPhase);
        // The flag says the GPU context is usable, not that this sub-step used it.
        if (forcesDone || metal->isValid()) diagnostics.gpuActive = true;
    }
    if (!forcesDone) computeRelaxForces(nodes, scratch.grid, scratch.neighbours, field, q, params);

    integrateNodes(*this, scratch.grid, q, params);

    // Growth can at most double the records; room for that, grown geometrically, means the
    // appends of a settled simulation never reallocate the node array.
    if (params.maxNodes > 0) {
        const size_t room = std::min(static_cast<size_t>(params.maxNodes), 2 * n);
        if (nodes.capacity() < room) nodes.reserve(std::max(room, nodes.capacity() + nodes.capacity() / 2));
    }

    growBySplitting(*this, scratch, q, params, diagnostics);
    if (params.compressionCollapse) collapseCompressedNodes(nodes, field, q, diagnostics);
    if (params.pinchSplitLoops && useAlphaDomain && q.hasField) {
        const PinchPair pair = findFirstPinch(nodes, field, q, params, scratch.pinch);
        if (pair.found()) {
            cutPinch(nodes, pair, nextLoopId++);
            ++diagnostics.pinches;
        }
    }
}

}  // namespace curlweave
