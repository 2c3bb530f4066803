#!/usr/bin/env bash
# Renders the built-in default scene. Like scripts/test.sh it installs missing Debian packages
# (as root; otherwise it prints the apt-get line and stops), configures and builds the release
# preset (here only the renderer and the plug-in). Then it writes the frames to out/default/,
# a contact sheet beside them and, when ffmpeg is on PATH, an animated GIF preview.
#
# Usage: scripts/render.sh [more `curlweave render` options, e.g. --size 960x540 -f 1-24]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
cmake --preset release
cmake --build --preset release --target curlweave

out=out/default
mkdir -p "$out"
rm -f "$out"/frame_*.png "$out"/contact_sheet.png "$out"/preview.gif
build/release/src/runner/curlweave render -f 1-48 -o "$out/frame_####.png" --contact-sheet "$out/contact_sheet.png" -y "$@"

preview="$out/contact_sheet.png"
if command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -v error -y -framerate 24 -i "$out/frame_%04d.png" \
    -vf "scale=480:-2:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$out/preview.gif"
  preview="$out/preview.gif (and $out/contact_sheet.png)"
fi
echo
echo "Frames:  $out/frame_0001.png ... (one PNG per frame)"
echo "Preview: $preview"
