# Warnings apply to our own targets only; options (numerics, sanitizers) to everything we build.
add_library(curlweave_warnings INTERFACE)
target_compile_options(curlweave_warnings INTERFACE -Wall -Wextra -Wpedantic)

add_library(curlweave_options INTERFACE)
# Results must not depend on the CPU: no fused multiply-add contraction, no fast-math.
# Not trapping on FP exceptions is harmless (we never enable traps) and lets clamp-then-convert
# loops vectorise.
# Math functions need not set errno (no code reads it; Apple's compilers default to this): a
# square root then stays one instruction and its loops vectorise. Results are unchanged.
target_compile_options(curlweave_options INTERFACE -ffp-contract=off -fno-trapping-math -fno-math-errno)
if(CURLWEAVE_SANITIZE)
  target_compile_options(curlweave_options INTERFACE -fsanitize=${CURLWEAVE_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(curlweave_options INTERFACE -fsanitize=${CURLWEAVE_SANITIZE})
  if(CURLWEAVE_SANITIZE MATCHES "undefined")
    target_compile_options(curlweave_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()
