#pragma once
// Every operation of base/simd.h over a table of edge values (NaN, ±inf, huge, ±0, subnormal,
// the int range's ends), each lane's result kept as raw bits. simd_test.cpp runs it with the
// native backend and simd_scalar_probe.cpp with the plain lanes forced, and compares the two.
//
// The body below is compiled once per including file, with that file's backend: define
// CURLWEAVE_SIMD_FORCE_SCALAR before including this header to probe the plain lanes.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/simd.h"

namespace curlweave::test {

// Lane results by operation name.
using SimdProbe = std::map<std::string, std::vector<uint32_t>>;

// The edge values every float operation meets, as left and as right operand.
inline std::vector<float> simdEdgeFloats() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {0.0f,          -0.0f,         1.0f,          -1.0f,         0.5f,          -0.5f,
            1.5f,          2.5f,          -2.5f,         0.99999994f,   1e-6f,         -7.75f,
            123.456f,      1e-40f,        -1e-40f,       std::numeric_limits<float>::min(),
            std::numeric_limits<float>::max(),           -std::numeric_limits<float>::max(),
            inf,           -inf,          nan,           -nan,          2147483648.0f, -2147483648.0f,
            2147483520.0f, -2147483520.0f, 3e9f,         -3e9f,         16777216.0f,   1e30f,
            0.72f,         255.5f};
}

// The probe with the plain lanes forced (simd_scalar_probe.cpp) and that backend's name.
SimdProbe simdProbeScalar();
const char* simdScalarBackend();

inline std::vector<int32_t> simdEdgeInts() {
    return {0,      1,      -1,    255,    256,   -5,    32767,  32768,      65535,      65536,
            -32768, -32769, 70000, 300,    16777217,     INT32_MAX,          INT32_MIN,  INT32_MIN + 32767,
            INT32_MIN + 32768,     -65536};
}

}  // namespace curlweave::test

namespace {  // one copy per including file, each with its own backend's types

using curlweave::simd::Float4;
using curlweave::simd::Int4;
using curlweave::simd::Mask4;

inline uint32_t floatBits(float v) { return std::bit_cast<uint32_t>(v); }

// Arithmetic may produce a NaN whose sign and payload the hardware picks (and, with two NaN
// operands, the operand order the compiler picked): those compare as one canonical NaN. The
// choosing operations (min, max, select, clamp, moves) must keep exact bits and do not use it.
inline uint32_t arithmeticBits(float v) { return std::isnan(v) ? 0x7fc00000u : floatBits(v); }

inline void appendLanes(std::vector<uint32_t>& out, Float4 v, bool canonicalNaN) {
    float lanes[4];
    curlweave::simd::store(lanes, v);
    for (float f : lanes) out.push_back(canonicalNaN ? arithmeticBits(f) : floatBits(f));
}

inline void appendLanes(std::vector<uint32_t>& out, Int4 v) {
    int32_t lanes[4];
    curlweave::simd::store(lanes, v);
    for (int32_t i : lanes) out.push_back(static_cast<uint32_t>(i));
}

// Every ordered pair (a, b) of the table, four pairs per vector; the tail repeats pair 0.
template <typename T>
void forEachPairOfFour(const std::vector<T>& values, auto&& body) {
    std::vector<T> left;
    std::vector<T> right;
    for (T a : values) {
        for (T b : values) {
            left.push_back(a);
            right.push_back(b);
        }
    }
    while (left.size() % 4 != 0) {
        left.push_back(left[0]);
        right.push_back(right[0]);
    }
    for (size_t i = 0; i < left.size(); i += 4) body(left.data() + i, right.data() + i);
}

inline curlweave::test::SimdProbe runSimdProbe() {
    namespace simd = curlweave::simd;
    curlweave::test::SimdProbe probe;
    const std::vector<float> floats = curlweave::test::simdEdgeFloats();
    const std::vector<int32_t> ints = curlweave::test::simdEdgeInts();

    forEachPairOfFour(floats, [&](const float* l, const float* r) {
        const Float4 a = simd::load(l);
        const Float4 b = simd::load(r);
        appendLanes(probe["add"], a + b, true);
        appendLanes(probe["sub"], a - b, true);
        appendLanes(probe["mul"], a * b, true);
        appendLanes(probe["div"], a / b, true);
        appendLanes(probe["min"], simd::min(a, b), false);
        appendLanes(probe["max"], simd::max(a, b), false);
        probe["lt"].push_back(static_cast<uint32_t>(simd::bits(a < b)));
        probe["le"].push_back(static_cast<uint32_t>(simd::bits(a <= b)));
        probe["gt"].push_back(static_cast<uint32_t>(simd::bits(a > b)));
        probe["ge"].push_back(static_cast<uint32_t>(simd::bits(a >= b)));
        probe["eq"].push_back(static_cast<uint32_t>(simd::bits(a == b)));
        appendLanes(probe["select"], simd::select(a < b, a, b), false);
        appendLanes(probe["onlyWhere"], simd::onlyWhere(a >= b, a), false);
        appendLanes(probe["zeroWhere"], simd::zeroWhere(a >= b, a), false);
    });

    for (size_t i = 0; i + 4 <= floats.size(); ++i) {
        const Float4 a = simd::load(floats.data() + i);
        appendLanes(probe["sqrt"], simd::sqrt(a), true);
        appendLanes(probe["clampUnit"], simd::clampUnit(a), false);
        appendLanes(probe["truncate"], simd::truncate(a));
        appendLanes(probe["splat"], Float4(floats[i]), false);
        probe["reduceMin"].push_back(floatBits(simd::reduceMin(a)));
        probe["reduceMax"].push_back(floatBits(simd::reduceMax(a)));
        probe["lanes"].push_back(static_cast<uint32_t>(simd::bits(a < Float4(0.0f, 1.0f, 2.0f, 3.0f))));
    }

    forEachPairOfFour(ints, [&](const int32_t* l, const int32_t* r) {
        const Int4 a = simd::load(l);
        const Int4 b = simd::load(r);
        appendLanes(probe["iadd"], a + b);
        appendLanes(probe["isub"], a - b);
        probe["ieq"].push_back(static_cast<uint32_t>(simd::bits(a == b)));
        probe["ilt"].push_back(static_cast<uint32_t>(simd::bits(a < b)));
        appendLanes(probe["iselect"], simd::select(a < b, a, b));
    });

    for (size_t i = 0; i + 4 <= ints.size(); ++i) {
        const Int4 a = simd::load(ints.data() + i);
        appendLanes(probe["toFloat"], simd::toFloat(a), false);
        const Int4 b(ints[(i + 5) % ints.size()]);
        const Int4 c = b - a;
        const Int4 d(7, -7, 70000, -70000);
        uint8_t bytes[16];
        simd::storeInterleavedBytes(bytes, a, b, c, d);
        for (uint8_t v : bytes) probe["bytes"].push_back(v);
        uint8_t shorts[32];
        simd::storeInterleavedShorts(shorts, a, b, c, d);
        for (size_t k = 0; k < 32; k += 2) {
            uint16_t v;
            std::memcpy(&v, shorts + k, 2);
            probe["shorts"].push_back(v);
        }
    }

    for (int m = 0; m < 16; ++m) {
        const Float4 lanes(0.0f, 1.0f, 2.0f, 3.0f);
        // Lanes whose bit is set in m: lane i is set where (m >> i) & 1, built from compares.
        const Mask4 x = Float4((m & 1) ? 1.0f : 0.0f, (m & 2) ? 1.0f : 0.0f, (m & 4) ? 1.0f : 0.0f,
                               (m & 8) ? 1.0f : 0.0f) > 0.5f;
        for (int n = 0; n < 16; ++n) {
            const Mask4 y = Float4((n & 1) ? 1.0f : 0.0f, (n & 2) ? 1.0f : 0.0f, (n & 4) ? 1.0f : 0.0f,
                                   (n & 8) ? 1.0f : 0.0f) > 0.5f;
            probe["and"].push_back(static_cast<uint32_t>(simd::bits(x & y)));
            probe["or"].push_back(static_cast<uint32_t>(simd::bits(x | y)));
        }
        probe["not"].push_back(static_cast<uint32_t>(simd::bits(!x)));
        probe["any"].push_back(simd::any(x) ? 1u : 0u);
        probe["all"].push_back(simd::all(x) ? 1u : 0u);
        appendLanes(probe["maskSelect"], simd::select(x, lanes, -1.0f), false);
        probe["broadcast"].push_back(static_cast<uint32_t>(simd::bits(Mask4(m % 2 == 1))));
    }

    // Moves: transposes, (de)interleaving, gathers and stores past the caches keep every bit.
    for (size_t i = 0; i + 16 <= floats.size(); ++i) {
        const float* p = floats.data() + i;
        Float4 a = simd::load(p), b = simd::load(p + 4), c = simd::load(p + 8), d = simd::load(p + 12);
        simd::transpose(a, b, c, d);
        for (Float4 v : {a, b, c, d}) appendLanes(probe["transpose"], v, false);
        const auto [c0, c1, c2, c3] = simd::loadDeinterleaved(p);
        for (Float4 v : {c0, c1, c2, c3}) appendLanes(probe["deinterleave"], v, false);
        float back[16];
        simd::storeInterleaved(back, c0, c1, c2, c3);
        for (float v : back) probe["interleave"].push_back(floatBits(v));
        const int32_t index[4] = {static_cast<int32_t>(15 - i % 16), 3, 0, 9};
        appendLanes(probe["gather"], simd::gather(p, index), false);
        alignas(16) float streamed[4];
        simd::streamStore(streamed, a);
        simd::streamFence();
        for (float v : streamed) probe["streamStore"].push_back(floatBits(v));
    }
    return probe;
}

}  // namespace
