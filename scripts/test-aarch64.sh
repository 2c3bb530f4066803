#!/usr/bin/env bash
# Cross-builds the core library and its tests for 64-bit Arm and runs them under qemu-aarch64
# (the vector code takes its NEON form there; the tests hold it to the plain loops bit for bit).
# Installs missing Debian packages when run as root, otherwise prints the exact apt-get line and
# stops, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh aarch64
cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64
