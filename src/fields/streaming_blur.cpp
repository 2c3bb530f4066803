/*
 * Applies several rounds of box blur while keeping only a few rows per round in memory. Work is
 * pulled from the end: each output row asks the last round's column pass, which has its row pass
 * fetch the rows it needs from the round before, down to the source. Finished rows of a row pass
 * sit in a ring buffer, and a running column sum moves down one row per call, so rows must be
 * requested in ascending order.
 */
#include "fields/streaming_blur.h"

#include <algorithm>

namespace curlweave {

float* StreamingBoxBlur::windowRow(Round& round, int y) const {
    return round.window.data() + static_cast<size_t>(y % kWindowRows) * static_cast<size_t>(width_);
}

void StreamingBoxBlur::inputRow(int round, int y, float* out) {
    if (round == 0) {
        (*source_)(y, out);
    } else {
        columnRow(round - 1, y, out);
    }
}

// Runs the row pass of a round in blocks until it has made row lastRow.
void StreamingBoxBlur::rowPassThrough(int round, int lastRow) {
    Round& r = rounds_[round];
    const size_t w = static_cast<size_t>(width_);
    while (r.produced <= lastRow) {
        const int first = r.produced;
        const int count = std::min(kBoxRowBlock, height_ - first);
        // Each input row is requested once and in ascending order, which is what the previous
        // round's running sum depends on.
        for (int j = 0; j < count; ++j) inputRow(round, first + j, r.block.data() + static_cast<size_t>(j) * w);
        // The block goes into the ring in one piece, so it must not cross the ring's end.
        boxFilterRows(r.block.data(), windowRow(r, first), width_, count, box_);
        r.produced += count;
    }
}

// Row y of a round's column pass; asked for in order.
void StreamingBoxBlur::columnRow(int round, int y, float* out) {
    Round& r = rounds_[round];
    const size_t w = static_cast<size_t>(width_);
    const int last = height_ - 1;
    rowPassThrough(round, std::min(y + kBoxRadius, last));
    if (y == 0) {
        std::fill(r.sum.begin(), r.sum.end(), 0.0f);
        // Rows beyond the image repeat the edge row. With a radius of 2 the first sum takes rows
        // 0, 0, 0, 1, 2.
        for (int o = -kBoxRadius; o <= kBoxRadius; ++o) boxcolumns::add(r.sum.data(), windowRow(r, std::clamp(o, 0, last)), w);
        boxcolumns::means(r.sum.data(), out, w);
        return;
    }
    // One row enters the sum and one leaves. At y = 1 with a radius of 2 these are row 3 and,
    // clamped from -2, row 0. The leaving row must still be in the ring.
    boxcolumns::step(r.sum.data(), windowRow(r, std::min(y + kBoxRadius, last)),
                     windowRow(r, std::max(y - kBoxRadius - 1, 0)), out, w);
}

void StreamingBoxBlur::run(int width, int height, int rounds, FunctionRef<void(int, float*)> source,
                           FunctionRef<void(int, const float*)> sink) {
    if (width < 1 || height < 1 || rounds < 1 || rounds > kMaxRounds) return;
    width_ = width;
    height_ = height;
    source_ = &source;
    const size_t w = static_cast<size_t>(width);
    for (int i = 0; i < rounds; ++i) {
        Round& r = rounds_[i];
        r.window.resize(static_cast<size_t>(kWindowRows) * w);
        r.block.resize(static_cast<size_t>(kBoxRowBlock) * w);
        r.sum.resize(w);
        // Restarts the row pass, as the rows left in the window belong to an earlier image.
        r.produced = 0;
    }
    output_.resize(w);
    for (int y = 0; y < height; ++y) {
        columnRow(rounds - 1, y, output_.data());
        // The same buffer is refilled for the next row, so the sink has to use or copy the row
        // before it returns.
        sink(y, output_.data());
    }
    source_ = nullptr;
}

}  // namespace curlweave
