#pragma once
// Rounds of the box blur (rows, then columns) streamed row by row: each pass pulls the rows it
// needs from the pass before and keeps only a window of them, so no full-size intermediate
// image goes through memory between passes. Every pass does the arithmetic of the whole-image
// passes, in the same order, so the result is identical.

#include <cstddef>
#include <vector>

#include "fields/box_filter.h"
#include "fields/function_ref.h"

namespace curlweave {

// Reused between calls: its buffers keep their size.
class StreamingBoxBlur {
public:
    static constexpr int kMaxRounds = 4;

    // source(y, row) fills row y (width floats) of the input; sink(y, row) receives row y of the
    // result. Both are called for y = 0 .. height − 1 in order. rounds is 1..kMaxRounds.
    void run(int width, int height, int rounds, FunctionRef<void(int, float*)> source,
             FunctionRef<void(int, const float*)> sink);

private:
    // The column pass at row y reads rows y − 19 .. y + 18 of the row pass, which runs a block
    // ahead: 48 rows cover both and keep each block contiguous.
    static constexpr int kWindowRows = 48;
    static_assert(kWindowRows % kBoxRowBlock == 0 && kWindowRows >= (kBoxRadius + 1) + kBoxRadius + kBoxRowBlock,
                  "window too small for the column pass");

    struct Round {
        std::vector<float> window;  // row-pass output, row y at slot y mod kWindowRows
        std::vector<float> block;   // input rows waiting for the row pass
        std::vector<float> sum;     // column running sums
        int produced = 0;           // rows of the row pass made so far
    };

    float* windowRow(Round& round, int y) const;
    void inputRow(int round, int y, float* out);
    void rowPassThrough(int round, int lastRow);
    void columnRow(int round, int y, float* out);

    Round rounds_[kMaxRounds];
    std::vector<float> output_;
    BoxFilterScratch box_;
    int width_ = 0;
    int height_ = 0;
    const FunctionRef<void(int, float*)>* source_ = nullptr;
};

}  // namespace curlweave
