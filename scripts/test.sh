#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/test.sh [preset]   (default: release;
# also debug, asan, tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
scripts/ensure-packages.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
