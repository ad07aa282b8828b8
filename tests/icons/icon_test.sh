#!/usr/bin/env bash
# Both builds show the one drawing: every image of the Windows icon, and every size of the Linux
# icons, is pixel for pixel the drawing as rsvg-convert renders it at that size.
#   tests/icons/icon_test.sh ico SVG ICO MAKE_ICON   the .ico: 16, 24, 32, 48, 64 and a 256 PNG,
#                                                    and MAKE_ICON remakes it byte for byte
#   tests/icons/icon_test.sh png SVG DIR             DIR/NxN/tarvalis.png for the sizes there
set -euo pipefail
mode=$1 svg=$2 target=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
same_as_drawing() {  # same_as_drawing IMAGE SIZE
  rsvg-convert --width="$2" --height="$2" --output="$work/drawn$2.png" "$svg"
  local differing
  differing=$(compare -metric AE "$1" "$work/drawn$2.png" null: 2>&1) ||
    fail "$1 is not the drawing at $2 px ($differing pixels differ)"
}

case $mode in
  ico)
    mapfile -t images < <(identify -format '%m %w %h\n' "$target")
    sizes=$(printf '%s\n' "${images[@]}" | awk '{ print $2 "x" $3 }' | tr '\n' ' ')
    [ "$sizes" = "16x16 24x24 32x32 48x48 64x64 256x256 " ] || fail "the icon holds $sizes"
    # Explorer's large icons: the 256-pixel image is stored as PNG.
    [ "${images[5]%% *}" = PNG ] || fail "the 256-pixel image is stored as ${images[5]%% *}"
    for i in "${!images[@]}"; do
      read -r _ size _ <<<"${images[$i]}"
      convert "$target[$i]" "PNG32:$work/image$i.png"
      same_as_drawing "$work/image$i.png" "$size"
    done
    "$4" "$svg" "$work/again.ico"
    cmp "$target" "$work/again.ico" || fail "the drawing does not make $target again"
    ;;
  png)
    found=0
    for png in "$target"/*x*/tarvalis.png; do
      size=$(basename "$(dirname "$png")")
      same_as_drawing "$png" "${size%x*}"
      found=$((found + 1))
    done
    [ "$found" -ge 8 ] || fail "only $found icon sizes in $target"
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "PASSED: $mode"
