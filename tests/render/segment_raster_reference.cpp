// The rasteriser as first written, pixel by pixel over the whole padded box: the reference the
// optimised one must match bit for bit.

#include "render/segment_raster_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace curlweave::test {

// Stamps one round-ended segment into a row-major image of four floats per pixel. Each pixel in
// the clipped box gets a coverage from its distance to the segment, scaled by alpha. That coverage
// either competes with the stored one (replace) or inks over it (accumulate), so the order of
// calls matters. A bad size, a short buffer or non-finite geometry leaves the image unchanged.
void referenceDrawSegment(std::span<float> image, int width, int height, float x0, float y0, float x1, float y1,
                          float radius, float r, float g, float b, float alpha, bool accumulate) {
    if (width < 1 || height < 1) return;
    if (image.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return;
    // A non-finite end point or radius would make the box bounds undefined to convert.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) ||
        !std::isfinite(radius)) {
        return;
    }

    const float pad = radius + 1.5f;
    // Bounds in double so that huge coordinates clamp instead of overflowing int.
    const double rowLo = std::max(0.0, std::floor(static_cast<double>(std::min(y0, y1) - pad)));
    const double rowHi = std::min(static_cast<double>(height - 1), std::ceil(static_cast<double>(std::max(y0, y1) + pad)));
    const double colLo = std::max(0.0, std::floor(static_cast<double>(std::min(x0, x1) - pad)));
    const double colHi = std::min(static_cast<double>(width - 1), std::ceil(static_cast<double>(std::max(x0, x1) + pad)));
    // A box wholly off the image has its low bound above its high one. Past this check all four
    // bounds lie inside the image, so the casts to int cannot overflow.
    if (rowLo > rowHi || colLo > colHi) return;
    const int yBegin = static_cast<int>(rowLo);
    const int yEnd = static_cast<int>(rowHi);
    const int xBegin = static_cast<int>(colLo);
    const int xEnd = static_cast<int>(colHi);

    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    // Below this a segment counts as a dot at (x0, y0): t stays 0 and nothing is divided by a
    // near-zero len2.
    const bool hasLength = len2 > 1e-6f;
    const float edge = radius + 0.5f;

    for (int py = yBegin; py <= yEnd; ++py) {
        float* row = image.data() + static_cast<size_t>(py) * static_cast<size_t>(width) * 4;
        const float ry = static_cast<float>(py) - y0;
        for (int px = xBegin; px <= xEnd; ++px) {
            const float rx = static_cast<float>(px) - x0;
            float t = 0.0f;
            if (hasLength) t = std::clamp((rx * dx + ry * dy) / len2, 0.0f, 1.0f);
            const float ex = rx - t * dx;
            const float ey = ry - t * dy;
            const float dist = std::sqrt(ex * ex + ey * ey);
            const float c = std::clamp(edge - dist, 0.0f, 1.0f) * alpha;
            // Written as a negated test so that a NaN coverage is skipped too.
            if (!(c > 1e-4f)) continue;
            float* p = row + static_cast<size_t>(px) * 4;
            if (!accumulate) {
                // Strictly greater, so on a tie the earlier stroke keeps its colour.
                if (c > p[3]) {
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                    p[3] = c;
                }
            } else {
                const float k = std::clamp(0.72f * c, 0.0f, 1.0f);
                p[0] = p[0] * (1.0f - k) + r * k;
                p[1] = p[1] * (1.0f - k) + g * k;
                p[2] = p[2] * (1.0f - k) + b * k;
                const float a = p[3];
                // The first term limits the fade: a = 1 and c = 0.1 give max(0.94, 0.8245) = 0.94.
                p[3] = std::max(0.94f * a, 0.82f * a + 0.45f * c * c);
            }
        }
    }
}

}  // namespace curlweave::test
