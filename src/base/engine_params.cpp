#include "base/engine_params.h"

#include <cmath>

namespace curlweave {
namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Fnv1a {
    uint64_t h = kFnvOffsetBasis;
    void mix(uint64_t v) { h = (h ^ v) * kFnvPrime; }
    void mixInt(int v) { mix(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void mixBool(bool v) { mix(v ? 1u : 0u); }
    // The product is taken in single precision on purpose: a double product truncates to other
    // integers for some defaults (0.45f * 1000 is 450 in float, 449 in double).
    void mixScaled(float f, float scale) {
        const float product = f * scale;
        if (!(product > 0.0f)) {  // negative, zero and NaN all give 0
            mix(0);
            return;
        }
        if (product >= 18446744073709551616.0f) {  // saturate instead of undefined behaviour
            mix(UINT64_MAX);
            return;
        }
        mix(static_cast<uint64_t>(product));
    }
};

// The hash column of CURLWEAVE_ENGINE_PARAMS. A rule that does not fit the field's type fails
// to compile (a float is never mixed exactly, an int never scaled).
namespace hash_rule {
struct No {};
struct Exact {};
struct Scaled {
    float scale;
    float offset;
};
constexpr No no{};
constexpr Exact exact{};
constexpr Scaled scaled(float scale, float offset = 0.0f) { return {scale, offset}; }
}  // namespace hash_rule

template <typename T>
void mixField(Fnv1a&, const T&, hash_rule::No) {}
template <typename T>
void mixField(Fnv1a&, const T&, hash_rule::Exact) = delete;  // only the exact types below
template <typename T>
void mixField(Fnv1a&, const T&, hash_rule::Scaled) = delete;
void mixField(Fnv1a& f, int v, hash_rule::Exact) { f.mixInt(v); }
void mixField(Fnv1a& f, bool v, hash_rule::Exact) { f.mixBool(v); }
void mixField(Fnv1a& f, uint32_t v, hash_rule::Exact) { f.mix(static_cast<uint64_t>(v)); }
void mixField(Fnv1a& f, float v, hash_rule::Scaled rule) {
    f.mixScaled(rule.offset != 0.0f ? v + rule.offset : v, rule.scale);
}

}  // namespace

uint64_t EngineParams::computeStructuralHash() const {
    Fnv1a f;
#define CURLWEAVE_MIX_FIELD(type, name, hash, memo, ...) mixField(f, name, hash_rule::hash);
    CURLWEAVE_ENGINE_PARAMS(CURLWEAVE_MIX_FIELD)
#undef CURLWEAVE_MIX_FIELD
    return f.h;
}

}  // namespace curlweave
