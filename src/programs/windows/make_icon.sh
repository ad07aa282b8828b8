#!/usr/bin/env bash
# Regenerates tarvalis.ico (16, 32 and 48 pixels) with ImageMagick: a blue stick with a red cross.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48; do
  convert -size 48x48 xc:none \
    -fill '#2f6fb5' -draw 'roundrectangle 12,2 36,34 4,4' \
    -fill '#c0c0c0' -draw 'rectangle 16,34 32,46' \
    -fill '#404040' -draw 'rectangle 19,38 22,42' -draw 'rectangle 26,38 29,42' \
    -fill white -draw 'rectangle 21,9 27,27' -draw 'rectangle 15,15 33,21' \
    -fill '#d02020' -draw 'rectangle 22,10 26,26' -draw 'rectangle 16,16 32,20' \
    -resize "${size}x${size}" "$work/icon$size.png"
done
convert "$work/icon16.png" "$work/icon32.png" "$work/icon48.png" "$here/tarvalis.ico"
