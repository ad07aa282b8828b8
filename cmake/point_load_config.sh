#!/bin/sh
# Points data directory entry 10 (Load Configuration) of a 64-bit PE image at the symbol
# _load_config_used, whose address the linker's map gives, with the size the structure
# declares in its own first field.
#
#   point_load_config.sh IMAGE.exe LINKER.map
set -eu
image=$1
map=$2

fail() {
  echo "point_load_config: $*" >&2
  exit 1
}

# An unsigned little-endian number of $2 bytes at offset $1.
number() {
  od -An -v -t u1 -j "$1" -N "$2" "$image" |
    awk 'BEGIN { v = 0; m = 1 } { for (i = 1; i <= NF; i++) { v += $i * m; m *= 256 } }
         END { printf "%.0f\n", v }'
}

# Writes the 32-bit little-endian number $2 at offset $1.
put32() {
  bytes=$(awk -v v="$2" 'BEGIN { for (i = 0; i < 4; i++) { printf "\\%03o", v % 256; v = int(v / 256) } }')
  # shellcheck disable=SC2059
  printf "$bytes" | dd of="$image" bs=1 seek="$1" conv=notrunc 2>/dev/null
}

address=$(awk '$2 == "_load_config_used" && $1 ~ /^0x/ { print $1; exit }' "$map")
[ -n "$address" ] || fail "no _load_config_used in $map"
address=$(printf '%d' "$address")

pe=$(number 60 4)
[ "$(number "$pe" 4)" = 17744 ] || fail "$image is no PE image"  # "PE\0\0"
optional=$((pe + 24))
[ "$(number "$optional" 2)" = 523 ] || fail "$image is not a 64-bit image"  # PE32+
base=$(number $((optional + 24)) 8)
rva=$(awk -v a="$address" -v b="$base" 'BEGIN { printf "%.0f\n", a - b }')

# The section that holds the address gives the file offset of the structure.
sections=$((optional + $(number $((pe + 20)) 2)))
count=$(number $((pe + 6)) 2)
offset=
i=0
while [ "$i" -lt "$count" ]; do
  header=$((sections + i * 40))
  start=$(number $((header + 12)) 4)
  size=$(number $((header + 8)) 4)
  raw=$(number $((header + 20)) 4)
  if [ "$rva" -ge "$start" ] && [ "$rva" -lt $((start + size)) ]; then
    offset=$((raw + rva - start))
    break
  fi
  i=$((i + 1))
done
[ -n "$offset" ] || fail "_load_config_used lies in no section of $image"
length=$(number "$offset" 4)
[ "$length" -ge 80 ] || fail "the load configuration of $image is too short ($length bytes)"

entry=$((optional + 112 + 10 * 8))
put32 "$entry" "$rva"
put32 $((entry + 4)) "$length"
