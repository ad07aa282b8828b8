#!/usr/bin/env bash
# Renders the program's one drawing into the icon of the Windows programs: 16, 24, 32, 48 and
# 64 pixels as 32-bit images, 256 as PNG (what Explorer shows for large icons).
#   src/programs/make_icon.sh SVG OUT.ico [RSVG_CONVERT] [CONVERT]
# The same input gives the same bytes.
set -euo pipefail
svg=$1 out=$2 rsvg=${3:-rsvg-convert} convert=${4:-convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 256; do
  "$rsvg" --width=$size --height=$size --output="$work/$size.png" "$svg"
  pngs+=("$work/$size.png")
done
"$convert" "${pngs[@]}" "$work/icon.ico"
mv "$work/icon.ico" "$out"
