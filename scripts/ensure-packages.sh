#!/usr/bin/env bash
# Installs the Debian packages this project builds with, when any is missing. As root it runs
# apt-get; otherwise it prints the exact install line and fails, so nothing half-configures.
# Usage: scripts/ensure-packages.sh [group ...]   groups: build (the default), video (ffmpeg,
# which the renderer runs for video in and out, and the tests that need it; optional elsewhere),
# aarch64 (the Arm64 cross compiler, user-mode QEMU to run its programs, and GoogleTest's
# sources), fuzz (clang and its sanitizer and libFuzzer runtimes).
set -euo pipefail

packages=()
for group in "${@:-build}"; do
  case "$group" in
    build)
      packages+=(
        cmake ninja-build g++ pkg-config
        libgtest-dev libgmock-dev libbenchmark-dev
        libopenimageio-dev libopencolorio-dev libspng-dev libopenexr-dev libcli11-dev nlohmann-json3-dev libtbb-dev
        opencl-headers ocl-icd-opencl-dev pocl-opencl-icd
      ) ;;
    video)
      packages+=(ffmpeg) ;;
    aarch64)
      packages+=(cmake ninja-build g++-aarch64-linux-gnu qemu-user googletest opencl-headers) ;;
    fuzz)
      packages+=(clang-14 libclang-rt-14-dev) ;;
    *)
      echo "Unknown package group: $group (known: build, video, aarch64, fuzz)" >&2
      exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
