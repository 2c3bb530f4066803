// One simulation sub-step: grid, forces (offered to the GPU first), integration, then the
// topology events (splitting, collapse, pinch) on the same grid.

#include <algorithm>

#include "base/check.h"
#include "engine/curlweave_engine.h"
#include "engine/line_validation.h"
#include "engine/simulation_scratch.h"
#include "engine/sub_step_context.h"
#include "engine/sub_step_phases.h"

namespace curlweave {

void CurlweaveEngine::runSimulationSubStep(const EngineParams& params, int width, int height, int stepIndex,
                                           bool useAlphaDomain, EngineDiagnostics& diagnostics) {
    runSimulationSubStep(frameContext(width, height, useAlphaDomain, diagnostics), params, stepIndex);
}

void CurlweaveEngine::runSimulationSubStep(const EngineParams& params, int width, int height, int stepIndex,
                                           bool useAlphaDomain, EngineDiagnostics& diagnostics, bool fieldKept) {
    // A field written by hand is a new one.
    if (!fieldKept) ++fieldGeneration_;
    runSimulationSubStep(frameContext(width, height, useAlphaDomain, diagnostics, fieldGeneration_), params,
                         stepIndex);
}

void CurlweaveEngine::runSimulationSubStep(const FrameContext& frame, const EngineParams& params, int stepIndex) {
    const size_t n = nodes.size();
    if (n < 2) return;  // no grid, no forces, no ageing, no growth

    const SubStepContext step{
        frame,
        deriveSubStepQuantities(params, frame.width, frame.height, stepIndex, n, frame.useAlphaDomain,
                                frame.field.size()),
        nodes, *scratch_};
    const SubStepQuantities& q = step.q;
    SimulationScratch& scratch = step.scratch;
    buildSpatialGrid(nodes, q, scratch.grid);

    // Force pass: the GPU takes it when its context is valid and the array is large enough.
    const std::span<const float> field = frame.field;
    bool forcesDone = false;
    if (metal) {
        forcesDone = metal->dispatchRelaxForces(nodes, scratch.grid.cellHeads, scratch.grid.nodeNextInCell, sdfField,
                                                q.gridCols, q.gridRows, frame.width, frame.height, q.nearEff,
                                                q.cellSize, q.stepEff, params.wallMargin, params.wallRepulsion,
                                                frame.useAlphaDomain, q.interferenceActive, q.boilAmp, q.boilPhase);
        // The flag says the GPU context is usable, not that this sub-step used it.
        if (forcesDone || metal->isValid()) frame.diagnostics.gpuActive = true;
    }
    if (!forcesDone) {
        computeRelaxForces(nodes, scratch.grid, scratch.neighbours, field, q, params, frame.parallel,
                           frame.fieldGeneration);
    }

    integrateNodes(step, params);

    // Growth can at most double the records; room for that, grown geometrically, means the
    // appends of a settled simulation never reallocate the node array.
    if (params.maxNodes > 0) {
        const size_t room = std::min(static_cast<size_t>(params.maxNodes), 2 * n);
        if (nodes.capacity() < room) nodes.reserve(std::max(room, nodes.capacity() + nodes.capacity() / 2));
    }

    growBySplitting(step, params);
    CURLWEAVE_DCHECK(validateLines(nodes));
    if (params.compressionCollapse) {
        collapseCompressedNodes(nodes, field, q, frame.diagnostics);
        CURLWEAVE_DCHECK(validateLines(nodes));
    }
    if (params.pinchSplitLoops && frame.useAlphaDomain && q.hasField) {
        const PinchPair pair = findFirstPinch(nodes, field, q, params, scratch.pinch);
        if (pair.found()) {
            cutPinch(nodes, pair, nextLoopId++);
            ++frame.diagnostics.pinches;
            CURLWEAVE_DCHECK(validateLines(nodes));
        }
    }
}

}  // namespace curlweave
