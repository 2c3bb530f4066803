#!/usr/bin/env bash
# Renders the built-in default scene. Like scripts/test.sh it installs missing Debian packages
# (as root; otherwise it prints the apt-get line and stops), configures and builds the release
# preset (here only the renderer and the plug-in). Then it writes the frames to out/default/,
# a contact sheet beside them and, when ffmpeg is on PATH, an animated GIF preview made by the
# renderer itself (so any frame range works).
#
# Usage: scripts/render.sh [more `curlweave render` options, e.g. --size 960x540 -f 1-24]
# With -o the frames go where it says instead, and nothing is written to out/default/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh
cmake --preset release
cmake --build --preset release --target curlweave

# The outputs the caller names, in every form the renderer takes.
outputs=()
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  case ${args[i]} in
    -o | --output) outputs+=("${args[i + 1]:-}"); ((++i)) ;;
    --output=*) outputs+=("${args[i]#--output=}") ;;
    -o?*) outputs+=("${args[i]#-o}") ;;
  esac
done

renderer=build/release/src/runner/curlweave
if ((${#outputs[@]} > 0)); then
  "$renderer" render -f 1-48 "$@"
  echo
  for o in "${outputs[@]}"; do echo "Output:  $o"; done
  exit 0
fi

out=out/default
mkdir -p "$out"
rm -f "$out"/frame_*.png "$out"/contact_sheet.png "$out"/preview.gif
preview=()
if command -v ffmpeg >/dev/null 2>&1; then preview=(-o "$out/preview.gif"); fi
"$renderer" render -f 1-48 -o "$out/frame_####.png" "${preview[@]}" --contact-sheet "$out/contact_sheet.png" -y "$@"
echo
echo "Frames:  $out/frame_####.png (one PNG per frame)"
if ((${#preview[@]} > 0)); then
  echo "Preview: $out/preview.gif (and $out/contact_sheet.png)"
else
  echo "Preview: $out/contact_sheet.png (ffmpeg, not on PATH, would add $out/preview.gif)"
fi
