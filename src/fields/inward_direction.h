#pragma once
// The direction into the domain: a five-tap central difference of the signed distance along the
// row and the column, normalised where the field has a slope.

namespace curlweave {

// Writes one row of the field as (S, gx, gy, 0) per pixel. rows[k] is the signed distance of row
// y + k − 2 with the row index clamped to the image (so near the top and bottom edges several
// entries repeat the same row). work holds 2 × width floats. The row may be written with
// cache-bypassing stores: call simd::streamFence() once the whole field is written.
void writeDistanceAndDirectionRow(const float* const rows[5], int width, float* fieldRow, float* work);

}  // namespace curlweave
