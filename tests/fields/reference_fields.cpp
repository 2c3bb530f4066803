/*
 * Computes a signed boundary distance with its direction from a collider image, and a blurred
 * brightness potential from a layer view. colliderField thresholds alpha into a mask, may fill its
 * holes, runs chamfer on the mask and on its complement, merges both distances with the domain
 * limits and finally differentiates the result. interferencePotential is independent of that path
 * and alternates row and column box means between two buffers. Images are row-major, with four
 * floats per pixel where they hold RGBA.
 */
#include "reference_fields.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "fields/layer_unpack.h"

namespace curlweave::reference {

std::vector<uint8_t> solidMask(const EngineParams& params, const std::vector<float>& rgba, int width, int height) {
    // The clamp keeps the extremes meaningful: with a threshold of 0, alpha 0 would otherwise
    // count as solid. The comparison below is inclusive, so a value equal to the threshold is
    // solid.
    const float t = std::clamp(params.alphaThreshold, 0.01f, 0.99f);
    std::vector<uint8_t> solid(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < solid.size(); ++i) {
        const float a = rgba[i * 4 + 3];
        const float v = params.invertAlpha ? 1.0f - a : a;
        solid[i] = v >= t ? 1 : 0;
    }
    return solid;
}

// Both dimensions must be at least 1, because the border pushes index the mask directly. The flood
// moves in four directions only, so an opening that touches the outside just across a diagonal
// still counts as a hole and is filled.
void fillHolesByFlood(std::vector<uint8_t>& solid, int width, int height) {
    std::vector<uint8_t> reached(solid.size(), 0);
    std::deque<int> queue;
    auto push = [&](int x, int y) {
        const int i = y * width + x;
        if (solid[i] || reached[i]) return;
        // Marking on push, not on pop, keeps a pixel from being queued twice when several
        // neighbours or both border loops offer it.
        reached[i] = 1;
        queue.push_back(i);
    };
    for (int x = 0; x < width; ++x) {
        push(x, 0);
        push(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        push(0, y);
        push(width - 1, y);
    }
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int x = i % width;
        const int y = i / width;
        if (x + 1 < width) push(x + 1, y);
        if (x > 0) push(x - 1, y);
        if (y + 1 < height) push(x, y + 1);
        if (y > 0) push(x, y - 1);
    }
    for (size_t i = 0; i < solid.size(); ++i) {
        if (!solid[i] && !reached[i]) solid[i] = 1;
    }
}

std::vector<float> chamfer(const std::vector<uint8_t>& seed, int width, int height) {
    const float diag = std::sqrt(2.0f);
    std::vector<float> d(seed.size());
    // 1e9 stands for no seed found yet. If the seed image is empty the whole result stays at that
    // value, and callers have to cope with it.
    for (size_t i = 0; i < d.size(); ++i) d[i] = seed[i] ? 0.0f : 1e9f;
    auto at = [&](int x, int y) -> float& { return d[static_cast<size_t>(y) * width + x]; };
    auto relax = [&](int x, int y, int nx, int ny, float step) {
        // Neighbours outside the image are skipped, so the border itself never acts as a seed.
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) return;
        at(x, y) = std::min(at(x, y), at(nx, ny) + step);
    };
    // The forward pass looks only at neighbours it has already finished, and the backward pass
    // mirrors it. Together they carry distances in all directions: a pixel two columns and one row
    // from a lone seed gets 1 + √2, about 2.414. The visiting order must stay as it is for this to
    // work.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            relax(x, y, x - 1, y, 1.0f);
            relax(x, y, x, y - 1, 1.0f);
            relax(x, y, x - 1, y - 1, diag);
            relax(x, y, x + 1, y - 1, diag);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = width - 1; x >= 0; --x) {
            relax(x, y, x + 1, y, 1.0f);
            relax(x, y, x, y + 1, 1.0f);
            relax(x, y, x + 1, y + 1, diag);
            relax(x, y, x - 1, y + 1, diag);
        }
    }
    return d;
}

std::vector<float> colliderField(const EngineParams& params, const std::vector<float>& rgba, int width, int height,
                                 std::vector<uint8_t>* solidOut, std::vector<float>* insideOut) {
    std::vector<uint8_t> solid = solidMask(params, rgba, width, height);
    if (params.domainMode == 2 && !params.allowInternalHoles) fillHolesByFlood(solid, width, height);
    // chamfer measures towards its seeds, so the depth inside the solid needs the open pixels as
    // seeds.
    std::vector<uint8_t> open(solid.size());
    for (size_t i = 0; i < solid.size(); ++i) open[i] = solid[i] ? 0 : 1;
    const std::vector<float> inside = chamfer(open, width, height);
    const std::vector<float> outside = chamfer(solid, width, height);

    std::vector<float> s(solid.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // Positive in the solid, negative outside. The half pixel puts zero midway between two
            // adjacent pixels: a solid one beside an open one gets 1 - 0.5 = 0.5, its open
            // neighbour 0.5 - 1 = -0.5.
            float d = solid[i] ? inside[i] - 0.5f : 0.5f - outside[i];
            if (params.domainMode != 1) {
                // Outside modes flip the sign, and a shell also limits how far out the domain
                // reaches. With a shell of 10, an open pixel 4 away has d = -3.5 and gets min(6.5,
                // 3.5) = 3.5, while one 11 away has d = -10.5 and gets -0.5, beyond the shell.
                d = params.outerShellDistance > 0.5f ? std::min(d + params.outerShellDistance, -d) : -d;
            }
            if (params.confineToComp) {
                // 64-bit offsets keep the sums and differences with the layer size from
                // overflowing int.
                const int64_t ox = params.originOffsetX, oy = params.originOffsetY;
                d = std::min({d, static_cast<float>(x - ox), static_cast<float>(ox + params.layerWidth - 1 - x),
                              static_cast<float>(y - oy), static_cast<float>(oy + params.layerHeight - 1 - y)});
            }
            // The image edge bounds the domain in every mode, so border pixels never exceed 0. It
            // also caps the 1e9 that an outside domain gets when no pixel is solid.
            d = std::min({d, static_cast<float>(x), static_cast<float>(width - 1 - x), static_cast<float>(y),
                          static_cast<float>(height - 1 - y)});
            s[i] = d;
        }
    }
    std::vector<float> field(solid.size() * 4);
    // Repeating edge samples turns the differences at the border into one-sided ones.
    auto S = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return s[static_cast<size_t>(y) * width + x];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float gx = 0.35f * (S(x + 1, y) - S(x - 1, y)) + 0.15f * (S(x + 2, y) - S(x - 2, y));
            float gy = 0.35f * (S(x, y + 1) - S(x, y - 1)) + 0.15f * (S(x, y + 2) - S(x, y - 2));
            const float len = std::sqrt(gx * gx + gy * gy);
            // On flat ground the gradient is left at its tiny length, since dividing would blow up
            // rounding noise or divide by zero. Elsewhere it becomes a unit vector towards larger
            // distances, away from the boundary.
            if (len > 1e-5f) {
                gx /= len;
                gy /= len;
            }
            float* p = field.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = S(x, y);
            p[1] = gx;
            p[2] = gy;
            p[3] = 0.0f;
        }
    }
    // The mask is handed back after hole filling, and the inside distance without the half-pixel
    // shift.
    if (solidOut) *solidOut = solid;
    if (insideOut) *insideOut = inside;
    return field;
}

namespace {

// One line of samples, count long, stride apart.
void boxLine(const float* src, float* dst, int count, size_t stride) {
    auto sample = [&](int i) { return src[static_cast<size_t>(std::clamp(i, 0, count - 1)) * stride]; };
    float sum = 0.0f;
    for (int o = -18; o <= 18; ++o) sum += sample(o);
    dst[0] = sum / 37.0f;
    for (int i = 1; i < count; ++i) {
        // Moving to i brings in sample i + 18 and drops i - 19; for i = 1 that is sample 19 in and
        // the repeated sample 0 out. Swapping the two steps can change the float rounding.
        sum += sample(i - 1 + 19);
        sum -= sample(i - 1 - 18);
        dst[static_cast<size_t>(i) * stride] = sum / 37.0f;
    }
}

}  // namespace

void boxRows(const std::vector<float>& src, std::vector<float>& dst, int width, int height) {
    dst.resize(src.size());
    for (int y = 0; y < height; ++y) boxLine(src.data() + static_cast<size_t>(y) * width, dst.data() + static_cast<size_t>(y) * width, width, 1);
}

void boxColumns(const std::vector<float>& src, std::vector<float>& dst, int width, int height) {
    dst.resize(src.size());
    for (int x = 0; x < width; ++x) boxLine(src.data() + x, dst.data() + x, height, static_cast<size_t>(width));
}

std::vector<float> interferencePotential(const LayerBufferView& view, float strength, int width, int height) {
    std::vector<float> rgba;
    unpackLayerToRGBA(view, width, height, rgba);
    std::vector<float> f(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < f.size(); ++i) {
        const float* p = rgba.data() + i * 4;
        // The floor of 0.65 lets dark pixels count too: opaque black gives 0.65, opaque white
        // about 1, and transparent pixels 0.
        f[i] = p[3] * std::max(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2], 0.65f);
    }
    std::vector<float> g;
    // Three box passes approximate a Gaussian and reach 3 × 18 = 54 pixels along each axis. Every
    // round ends with its result back in f.
    for (int round = 0; round < 3; ++round) {
        boxRows(f, g, width, height);
        boxColumns(g, f, width, height);
    }
    for (float& v : f) v *= strength;
    return f;
}

}  // namespace curlweave::reference
