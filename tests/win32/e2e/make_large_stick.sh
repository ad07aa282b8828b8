#!/bin/sh
# Writes a stick whose sweep takes seconds under Wine into FOLDER (made afresh):
#
#   make_large_stick.sh FOLDER TOPS SUBS FILES
#
# TOPS top folders of SUBS subfolders with FILES small files each. Every top folder holds one
# infected worm.exe (in its first subfolder, so the sweep meets one early) and three large
# executables without the mark: all 'M', the mark one byte late, and the mark in capitals.
# The names carry Cyrillic, as a Russian user's stick does.
set -eu

if [ $# -ne 4 ]; then
  echo "usage: $0 FOLDER TOPS SUBS FILES" >&2
  exit 2
fi
folder=$1
tops=$2
subs=$3
files=$4

rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

# The executables the sweep has to open and read, made once and copied.
mark=12480
protos=$(mktemp -d)
trap 'rm -rf "$protos"' EXIT
head -c $mark /dev/zero | tr '\0' M >"$protos/worm.exe"
cp "$protos/worm.exe" "$protos/clean.exe"
cp "$protos/worm.exe" "$protos/shifted.exe"
cp "$protos/worm.exe" "$protos/caps.exe"
printf 'dungcoiM' >>"$protos/worm.exe"
printf 'MMMMMMMM' >>"$protos/clean.exe"
printf 'MdungcoiMMMM' >>"$protos/shifted.exe"
printf 'DUNGCOIM' >>"$protos/caps.exe"

for t in $(seq -w 1 "$tops"); do
  for s in $(seq -w 1 "$subs"); do
    printf 'Папка %s/Раздел %s\0' "$t" "$s"
  done
done | xargs -0 mkdir -p

for t in $(seq -w 1 "$tops"); do
  for s in $(seq -w 1 "$subs"); do
    for f in $(seq 1 "$files"); do
      printf 'Папка %s/Раздел %s/документ %s.txt\0' "$t" "$s" "$f"
    done
    printf 'Папка %s/Раздел %s/small.exe\0' "$t" "$s"
  done
done | xargs -0 touch

first=$(seq -w 1 "$subs" | head -n 1)
last=$(seq -w 1 "$subs" | tail -n 1)
for t in $(seq -w 1 "$tops"); do
  cp "$protos/worm.exe" "Папка $t/Раздел $first/worm.exe"
  cp "$protos/clean.exe" "Папка $t/Раздел $last/clean.exe"
  cp "$protos/shifted.exe" "Папка $t/shifted.exe"
  cp "$protos/caps.exe" "Папка $t/Раздел $last/caps.exe"
done
