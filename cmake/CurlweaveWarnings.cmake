# Warnings apply to our own targets only; options (numerics, sanitizers) to everything we build.
add_library(curlweave_warnings INTERFACE)
target_compile_options(curlweave_warnings INTERFACE -Wall -Wextra -Wpedantic)

add_library(curlweave_options INTERFACE)
# Results must not depend on the CPU: no fused multiply-add contraction, no fast-math.
# Not trapping on FP exceptions is harmless (we never enable traps) and lets clamp-then-convert
# loops vectorise. Nothing reads errno after maths calls; without -fno-math-errno every sqrt
# carries an errno branch that keeps its loop scalar. Neither flag changes a result.
target_compile_options(curlweave_options INTERFACE -ffp-contract=off -fno-trapping-math -fno-math-errno)
if(CURLWEAVE_SANITIZE)
  target_compile_options(curlweave_options INTERFACE -fsanitize=${CURLWEAVE_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(curlweave_options INTERFACE -fsanitize=${CURLWEAVE_SANITIZE})
  if(CURLWEAVE_SANITIZE MATCHES "undefined")
    target_compile_options(curlweave_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()
# Fuzzing: every library carries libFuzzer's coverage hooks; only the fuzz targets link its
# driver (-fsanitize=fuzzer, fuzz/CMakeLists.txt).
if(CURLWEAVE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CURLWEAVE_BUILD_FUZZ needs clang (cmake --preset fuzz uses clang++-14)")
  endif()
  target_compile_options(curlweave_options INTERFACE -fsanitize=fuzzer-no-link)
  # Frames at the stateless limit within a fuzzer's time per input.
  target_compile_definitions(curlweave_options INTERFACE CURLWEAVE_MAX_STATELESS_SUB_STEPS=500)
endif()
# Every target sees the same check macros, so inline code stays identical across the libraries.
if(CURLWEAVE_DEBUG_CHECKS)
  target_compile_definitions(curlweave_options INTERFACE CURLWEAVE_DEBUG_CHECKS)
endif()
