// The vector header's plain lanes, forced in this file alone (the rest of the program keeps the
// machine's backend), for simd_test.cpp to hold the native backend to.
#define CURLWEAVE_SIMD_FORCE_SCALAR 1
#include "base/simd_probe.h"

#if !CURLWEAVE_SIMD_SCALAR
#error "base/simd.h was included before the scalar backend was forced"
#endif

namespace curlweave::test {

SimdProbe simdProbeScalar() { return runSimdProbe(); }

const char* simdScalarBackend() { return simd::kBackend; }

}  // namespace curlweave::test
