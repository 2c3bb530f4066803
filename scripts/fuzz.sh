#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang-14, address + undefined sanitizers) and
# runs them.
#
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options]   fuzz one target for that long
#   scripts/fuzz.sh --ci                                     every target: replay its saved
#                                                            corpus, then fuzz it briefly
#   scripts/fuzz.sh --merge <target>                         fold the work corpus into the
#                                                            saved one, keeping only inputs
#                                                            that add coverage
#   scripts/fuzz.sh --list                                   the targets
#
# Targets are the folders under fuzz/corpus/ (entry_point, preset_parser, image_reader). A run
# keeps what it finds under build/fuzz/work/<target>/: new inputs in corpus/, crashes, timeouts and leaks as
# artifacts/<kind>-<hash>. Replay one with build/fuzz/fuzz/<target>_fuzzer <file>; once fixed,
# copy it into fuzz/corpus/<target>/ so that CI replays it from then on.
# CURLWEAVE_FUZZ_CI_SECONDS sets the CI's time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { for d in fuzz/corpus/*/; do basename "$d"; done; }

build() {
  scripts/ensure-packages.sh build fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${CURLWEAVE_BUILD_JOBS:-6}"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export CURLWEAVE_COMPUTE_DEVICE="${CURLWEAVE_COMPUTE_DEVICE:-none}"

binary() { echo "build/fuzz/fuzz/$1_fuzzer"; }

check_target() {
  if [ ! -d "fuzz/corpus/$1" ]; then
    echo "Unknown fuzz target: $1 (known: $(targets | tr '\n' ' '))" >&2
    exit 2
  fi
}

# libFuzzer options every run shares: a frame that takes this long is a finding (a hang), and
# so is a process past this much memory.
common_options=(-timeout=60 -rss_limit_mb=3072 -max_len=8192 -print_final_stats=1)

fuzz_for() {
  local target=$1 seconds=$2
  shift 2
  local work="build/fuzz/work/$target"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "== fuzzing $target for ${seconds}s (work: $work)" >&2
  # New inputs go to the first folder; the saved corpus is read, never written.
  "$(binary "$target")" "${common_options[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "fuzz/corpus/$target"
}

replay() {
  local target=$1
  echo "== replaying fuzz/corpus/$target ($(find "fuzz/corpus/$target" -type f | wc -l) inputs)" >&2
  # Each saved input once, crash inputs included: every one must now pass.
  find "fuzz/corpus/$target" -type f -print0 | xargs -0 "$(binary "$target")" "${common_options[@]}" >/dev/null 2>"build/fuzz/replay-$target.log" ||
    { tail -n 40 "build/fuzz/replay-$target.log" >&2; echo "replay of $target failed" >&2; return 1; }
}

case "${1:-}" in
  --list) targets ;;
  --ci)
    build
    for target in $(targets); do
      replay "$target"
      fuzz_for "$target" "${CURLWEAVE_FUZZ_CI_SECONDS:-30}"
    done ;;
  --merge)
    [ $# -eq 2 ] || { echo "usage: scripts/fuzz.sh --merge <target>" >&2; exit 2; }
    check_target "$2"
    build
    "$(binary "$2")" -merge=1 "${common_options[@]}" "fuzz/corpus/$2" "build/fuzz/work/$2/corpus" ;;
  ""|-h|--help)
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    [ -n "${1:-}" ] ;;
  *)
    [ $# -ge 2 ] || { echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options]" >&2; exit 2; }
    check_target "$1"
    build
    fuzz_for "$@" ;;
esac
