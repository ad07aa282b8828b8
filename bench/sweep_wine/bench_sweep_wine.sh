#!/usr/bin/env bash
# The large stick's sweep under Wine: `tarvalis-cli.exe clean E: --dry-run` on the tree where
# reaching the candidates is what costs (100,000 files in 5,100 folders, every 10th an .exe of
# 13,000 bytes that must be opened and read), the folder mapped as the removable drive E:, against
# a baseline tarvalis-cli.exe in the same rounds: paired, interleaved, warm caches, one server kept
# running, every process on one core. Prints each program's median and the ratio.
#
#   bench_sweep_wine.sh BASELINE.exe NEW.exe [rounds]
#
# NEW.exe is build/windows/src/programs/cli_windows/tarvalis-cli.exe; BASELINE.exe the same file
# copied from a build of the commit to compare with. Pinned to one core with its server, Wine
# runs several times faster than spread over cores: the figures are for that setting.
#
# TARVALIS_BENCH_DIR  where the prefix and the tree go (default: a fresh folder under $TMPDIR,
#                     removed afterwards)
# TARVALIS_BENCH_CPU  the core to pin to (default 0)
# TARVALIS_BENCH_FILES the tree's file count (default 100000; the folders stay 5,100)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BASELINE.exe NEW.exe [rounds]" >&2
  exit 2
fi
base=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rounds=${3:-9}
cpu=${TARVALIS_BENCH_CPU:-0}
files=${TARVALIS_BENCH_FILES:-100000}
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../tools/wine-run/wine-run.sh

if [ -n "${TARVALIS_BENCH_DIR:-}" ]; then
  dir=$TARVALIS_BENCH_DIR
  mkdir -p "$dir"
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/bench-sweep-wine.XXXXXX")
  trap 'WINEPREFIX="$dir/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
fi
tree=$dir/stick

if [ "$(cat "$tree/.files" 2>/dev/null)" != "$files" ]; then
  rm -rf "$tree"
  python3 - "$tree" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
folders = []
for t in range(100):
    top = os.path.join(root, "Folder %d" % t)
    os.makedirs(top)
    folders.append(top)
    for s in range(50):
        folders.append(os.path.join(top, "sub%d" % s))
        os.mkdir(folders[-1])
small, large = b"s" * 200, b"L" * 13000
for i in range(files):
    exe = i % 10 == 0
    name = "file%d%s" % (i, ".exe" if exe else ".dat")
    with open(os.path.join(folders[i % len(folders)], name), "wb") as out:
        out.write(large if exe else small)
with open(os.path.join(root, ".files"), "w") as out:
    out.write(str(files))
PY
fi

# The prefix as the tests make it, E: mapped to the tree; then one server for all the rounds.
export TARVALIS_WINEPREFIX=$dir/prefix TARVALIS_DRIVE_E=$tree
"$run" "$new" --version >/dev/null
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES=mscoree,mshtml=
taskset -c "$cpu" wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true; [ -n "${TARVALIS_BENCH_DIR:-}" ] || rm -rf "$dir"' EXIT

once() {
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpu" wine "$1" clean E: --dry-run >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

once "$new" >/dev/null
once "$base" >/dev/null
: >"$dir/new.times"
: >"$dir/base.times"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    once "$new" >>"$dir/new.times"
    once "$base" >>"$dir/base.times"
  else
    once "$base" >>"$dir/base.times"
    once "$new" >>"$dir/new.times"
  fi
done
n=$(median <"$dir/new.times")
b=$(median <"$dir/base.times")
printf 'tree: %s files in 5,100 folders, every 10th a 13,000-byte .exe; %s paired rounds, core %s\n' \
  "$files" "$rounds" "$cpu"
printf 'tarvalis-cli.exe clean E: --dry-run  new %.3f s  baseline %.3f s  new/baseline %.3f\n' \
  "$n" "$b" "$(awk -v n="$n" -v b="$b" 'BEGIN { print n / b }')"
