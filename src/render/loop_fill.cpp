#include "render/loop_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/parallel_for.h"
#include "render/job_slots.h"
#include "render/render_math.h"
#include "render/render_scratch.h"

namespace curlweave {
namespace {

// The rows a link crosses, on the half-open interval [yMin, yMax) so that a vertex shared by two
// links counts once. Empty (first > last) for a link that crosses no row of the image.
struct RowSpan {
    int first;
    int last;
};

RowSpan crossedRows(float yMin, float yMax, int height) {
    // In double: a huge coordinate clamps instead of overflowing the int conversion.
    const double first = std::max(0.0, static_cast<double>(std::ceil(yMin)));
    const double last = std::min(static_cast<double>(height - 1), static_cast<double>(std::floor(yMax - 1e-4f)));
    if (first > last) return {0, -1};
    return {static_cast<int>(first), static_cast<int>(last)};
}

// A link that enters the fill: not flat, with finite ends (a NaN would break the sort).
bool fillEdge(const NodeRecord& a, const NodeRecord& b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
    return std::fabs(b.y - a.y) >= 1e-5f;
}

// Links per job of the crossing table, rows per job of the fill.
constexpr size_t kLinkGrain = 4096;
constexpr size_t kRowGrain = 8;

// The fill edges among the links from nodes [range.begin, range.end).
template <typename Visit>
void forEachFillEdge(const std::vector<NodeRecord>& nodes, JobRange range, int height, Visit&& visit) {
    for (size_t i = range.begin; i < range.end; ++i) {
        const NodeRecord* next = render::linkTarget(nodes, i);
        if (next == nullptr || !fillEdge(nodes[i], *next)) continue;
        const NodeRecord& lo = nodes[i].y < next->y ? nodes[i] : *next;
        const NodeRecord& hi = nodes[i].y < next->y ? *next : nodes[i];
        const RowSpan rows = crossedRows(lo.y, hi.y, height);
        if (rows.first <= rows.last) visit(lo, hi, rows);
    }
}

// Columns whose centres lie in [xa, xb], clipped to the image; empty when first > last.
RowSpan filledColumns(float xa, float xb, int width) {
    const double first = std::max(0.0, static_cast<double>(std::ceil(xa)));
    const double last = std::min(static_cast<double>(width - 1), static_cast<double>(std::floor(xb)));
    if (first > last) return {0, -1};
    return {static_cast<int>(first), static_cast<int>(last)};
}

}  // namespace

void fillClosedLoops(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                     const std::vector<float>& sourceRGBA, int width, int height, std::vector<float>& effectRGBA,
                     RenderScratch& scratch, ParallelRunner& parallel, bool clearFirst) {
    const size_t pixels = render::pixelCount(width, height);
    if (pixels == 0 || effectRGBA.size() < pixels * 4) return;

    // The crossings of every row, in link order within a row: jobs of links count theirs per
    // row, the counts become offsets row by row in job order, and each job places its own.
    CrossingTable& table = scratch.crossings;
    const size_t rows = static_cast<size_t>(height);
    const size_t n = nodes.size();
    const int linkJobs = jobCountFor(n, kLinkGrain);
    table.jobRows.assign(static_cast<size_t>(linkJobs) * rows, 0);
    parallel.forEach(linkJobs, [&](int job, int) {
        size_t* counts = table.jobRows.data() + static_cast<size_t>(job) * rows;
        forEachFillEdge(nodes, jobRange(n, kLinkGrain, job), height,
                        [&](const NodeRecord&, const NodeRecord&, RowSpan span) {
                            for (int r = span.first; r <= span.last; ++r) ++counts[static_cast<size_t>(r)];
                        });
    });
    table.xs.resize(render::countsToSlots(table.jobRows, linkJobs, rows, table.rowStart));
    parallel.forEach(linkJobs, [&](int job, int) {
        size_t* fill = table.jobRows.data() + static_cast<size_t>(job) * rows;
        forEachFillEdge(nodes, jobRange(n, kLinkGrain, job), height,
                        [&](const NodeRecord& lo, const NodeRecord& hi, RowSpan span) {
                            for (int r = span.first; r <= span.last; ++r) {
                                const float x = lo.x + (static_cast<float>(r) - lo.y) / (hi.y - lo.y) * (hi.x - lo.x);
                                table.xs[fill[static_cast<size_t>(r)]++] = x;
                            }
                        });
    });

    const bool fromSource = params.colorMode == ColorMode::SourceRgb && sourceRGBA.size() >= pixels * 4;
    const float* primary = params.primaryColor;
    const size_t rowFloats = static_cast<size_t>(width) * 4;
    parallel.forEach(jobCountFor(rows, kRowGrain), [&](int job, int) {
        const JobRange band = jobRange(rows, kRowGrain, job);
        for (size_t r = band.begin; r < band.end; ++r) {
            const size_t rowOffset = r * rowFloats;
            if (clearFirst) std::fill_n(effectRGBA.data() + rowOffset, rowFloats, 0.0f);
            float* begin = table.xs.data() + table.rowStart[r];
            float* end = table.xs.data() + table.rowStart[r + 1];
            if (end - begin < 2) continue;
            std::sort(begin, end);
            for (const float* pair = begin; end - pair >= 2; pair += 2) {
                const RowSpan cols = filledColumns(pair[0], pair[1], width);
                for (int c = cols.first; c <= cols.last; ++c) {
                    float* p = effectRGBA.data() + rowOffset + static_cast<size_t>(c) * 4;
                    const float* color =
                        fromSource ? sourceRGBA.data() + rowOffset + static_cast<size_t>(c) * 4 : primary;
                    p[0] = color[0];
                    p[1] = color[1];
                    p[2] = color[2];
                    p[3] = 1.0f;
                }
            }
        }
    });
}

void fillClosedLoops(const EngineParams& params, const std::vector<NodeRecord>& nodes,
                     const std::vector<float>& sourceRGBA, int width, int height, std::vector<float>& effectRGBA) {
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    fillClosedLoops(params, nodes, sourceRGBA, width, height, effectRGBA, scratch, inlineRunner, false);
}

}  // namespace curlweave
