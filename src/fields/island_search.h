#pragma once
// The islands of the collider shape: its 4-connected components, found by a breadth-first
// search from a row scan, with their statistics and traced contours.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/engine_params.h"
#include "base/island_info.h"
#include "base/parallel_for.h"
#include "fields/contour_trace.h"
#include "fields/function_ref.h"
#include "fields/mask_runs.h"

namespace curlweave {

// The statistics of an island, or of a stretch of its pixels in search order.
struct IslandStats {
    int32_t pixelCount = 0;
    int64_t sumX = 0;  // integer sums are exact, as the double sums they stand for
    int64_t sumY = 0;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    float maxDepth = -1e9f;
    int32_t deepestX = 0, deepestY = 0;  // where maxDepth is first reached in search order
};

// Reused between calls; the vectors keep their capacity, so the steady state allocates nothing
// beyond the contours it hands out.
struct IslandSearchScratch {
    // One island found by the row scan: its first pixel and what its search and walks made.
    struct Found {
        PixelXY seed{0, 0};
        int32_t pixels = 0;          // known from the runs before the search
        std::vector<PixelXY> order;  // its pixels in search order
        IslandStats stats;
        std::vector<PixelXY> walkStarts;  // its pixels that may start a contour walk, in search order
        std::vector<ContourPoints> contours;
    };
    // A stretch of one island's search order, measured by one job.
    struct Stretch {
        int32_t island = 0;
        size_t begin = 0;
        size_t end = 0;
        IslandStats stats;
        std::vector<PixelXY> walkStarts;
    };
    std::vector<int32_t> labels;  // island index + 1 per pixel; meaningful only where kShapeLabelled is set
    MaskRuns solid;               // the runs of solid pixels, for the islands' first pixels and sizes
    std::vector<Found> found;     // in row-scan order; only the first foundCount are this call's
    size_t foundCount = 0;
    std::vector<int32_t> jobFirst;   // islands [jobFirst[j], jobFirst[j + 1]) form job j
    std::vector<Stretch> stretches;  // only the first stretchCount are this call's
    size_t stretchCount = 0;
    std::vector<ContourTraceScratch> traces;  // per thread
};

// Inside distance a solid pixel needs to belong to the contour mask: about wallMargin in the
// inside mode (contours run that far inside the edge), every solid pixel otherwise.
float contourMaskDepth(const EngineParams& params);

// Sets kShapeContour on the solid pixels of one row whose inside distance reaches depth.
void markContourMaskRow(uint8_t* maskRow, const float* insideRow, int width, float depth);

// Appends the island records. mask carries kShapeSolid (after hole filling) and kShapeContour;
// inside is the inside distance of the same call. Islands are found in row-scan order from the
// runs of solid pixels; their searches run as jobs of whole islands on the runner's threads (an
// island touches only its own pixels), the statistics of each search order in stretches (they
// are combined in order, so the first deepest pixel stays the first), then the contour walks in
// jobs of whole islands (a walk reads another island's pixels only as not its own); the records
// are made in row-scan order afterwards.
//
// alongside(job, thread) for job in [0, alongsideJobs) runs in the same dispatch as the searches
// (after them in job order), so that another stage fills the threads a large island leaves
// idle; it must touch neither the mask nor the labels. It runs even when there are no islands.
void findIslands(const EngineParams& params, int width, int height, std::vector<uint8_t>& mask,
                 const std::vector<float>& inside, IslandSearchScratch& scratch, std::vector<IslandInfo>& islands,
                 ParallelRunner& parallel, int alongsideJobs, FunctionRef<void(int, int)> alongside);

}  // namespace curlweave
