#!/usr/bin/env bash
# The threaded soak under ThreadSanitizer: eight host threads render 8 instances of the plug-in
# through the in-process host, `frames` frames each (default 500), with parameter changes,
# Reset presses, set-down and re-set-up between frames and a global set-down at the end. Fails
# when a render fails, leaves an output pixel unwritten, or the sanitizer reports a race.
# Usage: scripts/soak.sh [frames]     (CI runs a shorter one: .ci/run)
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-500}"
scripts/ensure-packages.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target curlweave_threaded_soak -j "${CURLWEAVE_BUILD_JOBS:-6}"
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
export CURLWEAVE_LOG_DIR="$logs"
export CURLWEAVE_COMPUTE_DEVICE="${CURLWEAVE_COMPUTE_DEVICE:-none}"
# The same suppressions as the tsan preset's tests: libraries not built with the sanitizer.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_suppressions.txt}"
time build/tsan/tests/soak/curlweave_threaded_soak "$frames"
