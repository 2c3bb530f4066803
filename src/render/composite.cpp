/*
 * Blends the effect image with the source and writes the result into the host's pixel rows, in
 * bands of rows spread over threads. The scratch rows are sized before the jobs start, so jobs
 * only index into them. Each row goes first to the vector loop, which writes host pixels directly;
 * what it leaves passes through the thread's float row and is then packed.
 */
#include "render/composite.h"

#include <algorithm>
#include <cstddef>

#include "base/parallel_for.h"
#include "render/composite_row.h"
#include "render/output_pack.h"
#include "render/render_math.h"
#include "render/render_scratch.h"

namespace curlweave {
namespace {

using render::clampUnit;

// Rows per job.
constexpr size_t kRowGrain = 8;

// The row scratch: a row of rowFloats for each of `threads` threads, and the transparent row.
CompositeRows& rowScratch(RenderScratch& renderScratch, size_t rowFloats, int threads) {
    // The arrays only grow, so a smaller later frame reuses them. One scratch must not serve two
    // calls at once, since both would write the same thread rows.
    CompositeRows& scratch = renderScratch.compositeRows;
    const size_t argbFloats = rowFloats * static_cast<size_t>(threads);
    if (scratch.argb.size() < argbFloats) scratch.argb.resize(argbFloats);
    if (scratch.transparent.size() < rowFloats) scratch.transparent.assign(rowFloats, 0.0f);
    return scratch;
}

}  // namespace

void compositeAndPackOutput(const EngineParams& params, const std::vector<float>& sourceRGBA,
                            const std::vector<float>& effectRGBA, int width, int height, const OutputBufferView& output,
                            RenderScratch& renderScratch, ParallelRunner& parallel) {
    if (output.data == nullptr || pixelBytesForFormat(output.pixelFormat) == 0) return;
    // Never write past the host's buffer, whatever size the caller names.
    const int columns = std::min(width, output.width);
    const int rows = std::min(height, output.height);
    // Negative sizes must stop here, because the casts to size_t below would turn them into huge
    // counts.
    if (columns < 1 || rows < 1) return;

    // Images are stepped by their full width, not the clipped one: with width 100 and an output 60
    // wide, rows start 400 floats apart but only 240 are used.
    const size_t stride = static_cast<size_t>(width) * 4;
    const size_t imageFloats = render::pixelCount(width, height) * 4;
    const size_t rowFloats = static_cast<size_t>(columns) * 4;
    CompositeRows& scratch = rowScratch(renderScratch, rowFloats, parallel.threadCount());
    // An image too short for the whole frame counts as fully transparent, so no row reads past its
    // end.
    const bool hasSource = sourceRGBA.size() >= imageFloats;
    const bool hasEffect = effectRGBA.size() >= imageFloats;
    const float opacity = clampUnit(params.blendOpacity);
    const size_t pixelBytes = static_cast<size_t>(pixelBytesForFormat(output.pixelFormat));

    parallel.forEach(jobCountFor(static_cast<size_t>(rows), kRowGrain), [&](int job, int thread) {
        float* argb = scratch.argb.data() + static_cast<size_t>(thread) * rowFloats;
        const JobRange band = jobRange(static_cast<size_t>(rows), kRowGrain, job);
        for (size_t y = band.begin; y < band.end; ++y) {
            const size_t offset = y * stride;
            // The transparent row takes no offset, as it holds a single row that every y shares.
            const float* source = hasSource ? sourceRGBA.data() + offset : scratch.transparent.data();
            const float* effect = hasEffect ? effectRGBA.data() + offset : scratch.transparent.data();
            uint8_t* dst = output.data + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(output.rowBytes);
            // The vector loop takes whole groups of four; the plain loop the rest of the row.
            const int done =
                compositePackRowVector(params.compositeMode, effect, source, opacity, columns, output.pixelFormat, dst);
            if (done == columns) continue;
            // With 10 columns and 8 done, skip is 32 floats and the last 2 pixels are handled
            // here; with 0 done, the whole row is.
            const size_t skip = static_cast<size_t>(done) * 4;
            compositeRowPlain(params.compositeMode, effect + skip, source + skip, opacity, columns - done, argb);
            packRowARGB(argb, columns - done, output.pixelFormat, dst + static_cast<size_t>(done) * pixelBytes);
        }
    });
}

void compositeAndPackOutput(const EngineParams& params, const std::vector<float>& sourceRGBA,
                            const std::vector<float>& effectRGBA, int width, int height,
                            const OutputBufferView& output) {
    RenderScratch scratch;
    ParallelRunner inlineRunner;
    compositeAndPackOutput(params, sourceRGBA, effectRGBA, width, height, output, scratch, inlineRunner);
}

}  // namespace curlweave
