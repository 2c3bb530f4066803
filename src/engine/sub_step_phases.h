#pragma once
// The phases of one simulation sub-step, in the order runSimulationSubStep calls them. Internal
// to the simulation code; tests call them to check one phase at a time and to compare the fast
// neighbour searches with the plain ones kept beside them.

#include <cstdint>
#include <span>
#include <vector>

#include "base/engine_diagnostics.h"
#include "base/engine_params.h"
#include "base/node_record.h"
#include "engine/simulation_scratch.h"
#include "engine/sub_step_context.h"
#include "engine/sub_step_quantities.h"

namespace curlweave {

// ---- spatial grid (spatial_grid.cpp) -------------------------------------------------------
// Files every active node under its cell at its current position, as linked lists and as the
// equivalent cell-sorted runs.
void buildSpatialGrid(const std::vector<NodeRecord>& nodes, const SubStepQuantities& q, SpatialGrid& grid);
// Copies the nodes' current positions into the sorted runs (the filing is not changed).
void refreshGridPositions(const std::vector<NodeRecord>& nodes, SpatialGrid& grid);

// ---- force pass (relax_forces.cpp) ---------------------------------------------------------
// Sets dx, dy of every node of the first q.nodeCount records. The fast pass walks the sorted
// runs; the plain pass walks the linked lists exactly as written in the force law and is kept
// to prove the two equal bit for bit.
void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params);
// The same on the runner's threads, the same bytes for any number of them. A nonzero
// fieldGeneration names the field as FrameContext::fieldGeneration does, so that the wall
// tiles read for it are kept.
void computeRelaxForces(std::vector<NodeRecord>& nodes, const SpatialGrid& grid, NeighbourBuffer& buffer,
                        std::span<const float> field, const SubStepQuantities& q, const EngineParams& params,
                        ParallelRunner& parallel, uint64_t fieldGeneration);
void computeRelaxForcesPlain(std::vector<NodeRecord>& nodes, std::span<const int32_t> cellHeads,
                             std::span<const int32_t> nodeNextInCell, std::span<const float> field,
                             const SubStepQuantities& q, const EngineParams& params);

// ---- integration (integration.cpp) ---------------------------------------------------------
// Moves every node filed in step.scratch.grid (every node active at the start of the sub-step).
void integrateNodes(const SubStepContext& step, const EngineParams& params);

// ---- growth by splitting (growth_split.cpp) ------------------------------------------------
// Draws from an MT19937 seeded from the node count, the step index and randomSeed.
uint32_t splitGeneratorSeed(size_t nodeCount, int stepIndex, int randomSeed);
// The curvature bias the growth mode gives.
float curvatureBiasFor(const EngineParams& params);
// The crowding test of a segment that is not forced: is any grid entry other than the six
// excluded indices closer than r to the midpoint? The indexed search looks through a fine grid
// over the current positions; the plain one scans the 3 × 3 cells of the force grid.
enum class CrowdingSearch { Indexed, Plain };
struct CrowdingQuery {
    float mx = 0.0f;  // segment midpoint
    float my = 0.0f;
    float r = 0.0f;   // clearance
    int32_t excluded[6] = {-1, -1, -1, -1, -1, -1};  // the segment's ends and near neighbours
};
bool isCrowdedPlain(const SpatialGrid& grid, const SubStepQuantities& q, const CrowdingQuery& query);
// maxRadius bounds every r asked for until the next build.
void buildCrowdingIndex(const SpatialGrid& grid, const SubStepQuantities& q, float maxRadius, CrowdingIndex& index);
void buildCrowdingIndex(const SpatialGrid& grid, const SubStepQuantities& q, float maxRadius, CrowdingIndex& index,
                        ParallelRunner& parallel);
bool isCrowded(const CrowdingIndex& index, const SpatialGrid& grid, const SubStepQuantities& q,
               const CrowdingQuery& query);
// The grid entries, other than the segment's own ends self and next, closer than r to the
// midpoint under the plain test's rules: up to four written to out, and their number, counted
// up to five (five or more is crowded whatever the four other exclusions are).
int collectCloseEntries(const CrowdingIndex& index, const SpatialGrid& grid, const SubStepQuantities& q, float mx,
                        float my, float r, int32_t self, int32_t next, int32_t* out);

// Splits segments of the first step.q.nodeCount records, appending the new nodes; reads the
// grid step.scratch.grid was filed with at the start of the sub-step.
void growBySplitting(const SubStepContext& step, const EngineParams& params,
                     CrowdingSearch search = CrowdingSearch::Indexed);

// ---- compression collapse (compression_collapse.cpp) ---------------------------------------
void collapseCompressedNodes(std::vector<NodeRecord>& nodes, std::span<const float> field, const SubStepQuantities& q,
                             EngineDiagnostics& diagnostics);

// ---- pinch splitting (pinch_split.cpp) -----------------------------------------------------
struct PinchPair {
    int32_t k = -1;  // the node whose ring keeps its identifier
    int32_t l = -1;  // the later node; kn … l take the new identifier
    bool found() const { return k >= 0; }
};
// The first pinch in (k, l) order, through a spatial index over the current positions.
PinchPair findFirstPinch(const std::vector<NodeRecord>& nodes, std::span<const float> field,
                         const SubStepQuantities& q, const EngineParams& params, PinchIndex& index);
// The same search comparing every wall-hugging node with every later node.
PinchPair findFirstPinchPlain(const std::vector<NodeRecord>& nodes, std::span<const float> field,
                              const SubStepQuantities& q, const EngineParams& params);
// Reconnects the pair into two rings and gives the ring from kn to l the identifier newLoopId.
void cutPinch(std::vector<NodeRecord>& nodes, PinchPair pair, int32_t newLoopId);

}  // namespace curlweave
