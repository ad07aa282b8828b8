#!/usr/bin/env bash
# The Windows command line's quarantine under Wine: a stick whose FOUND.000 holds FILES small
# files, cleaned with --remove-found --quarantine by a baseline tarvalis-cli.exe and by the one
# under test, in turns (the first of each pair alternating), each on a fresh copy of the stick
# and an empty quarantine folder. Prints each pair's seconds and their ratio, then the medians.
#
#   bench_quarantine_win32.sh BASELINE.exe CANDIDATE.exe [FILES] [PAIRS]
#
# Each run is checked: exit code 0, FOUND.000 gone, FILES copies in the quarantine. The prefix is
# a scratch one of its own (TARVALIS_BENCH_PREFIX, default /tmp/tarvalis-bench-wine), so that it
# does not wait on the test suites' prefix.
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
baseline=$(realpath "$1")
candidate=$(realpath "$2")
files=${3:-3000}
pairs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../tools/wine-run/wine-run.sh
export TARVALIS_WINEPREFIX=${TARVALIS_BENCH_PREFIX:-/tmp/tarvalis-bench-wine}
work=$(mktemp -d /tmp/tarvalis-bench-quarantine.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/template/FOUND.000"
printf 'FLASH\n' >"$work/template/.tarvalis-label"
for ((i = 0; i < files; i++)); do
  printf 'chk %d\n' "$i" >"$work/template/FOUND.000/$(printf 'FILE%04d.CHK' "$i")"
done

# One clean; prints its seconds.
clean() {
  local exe=$1
  rm -rf "$work/stick" "$work/q"
  cp -a "$work/template" "$work/stick"
  mkdir "$work/q"
  local start end status=0
  start=$(date +%s.%N)
  TARVALIS_DRIVE_E=$work/stick "$run" "$exe" clean E: --remove-found=1 \
    --quarantine "Z:${work//\//\\}\\q" >"$work/out" 2>&1 || status=$?
  end=$(date +%s.%N)
  local copies
  copies=$(find "$work/q" -path '*/data/FOUND.000/*' -type f | wc -l)
  if [ "$status" -ne 0 ] || [ -e "$work/stick/FOUND.000" ] || [ "$copies" -ne "$files" ]; then
    echo "run of $exe failed: exit $status, $copies copies" >&2
    cat "$work/out" >&2
    exit 1
  fi
  echo "$end - $start" | bc
}

# The prefix is made, and Wine's files cached, before anything is timed.
TARVALIS_NO_DRIVES=1 "$run" "$baseline" --version >/dev/null

base_times=() cand_times=() ratios=()
for ((p = 1; p <= pairs; p++)); do
  if ((p % 2)); then
    b=$(clean "$baseline")
    c=$(clean "$candidate")
  else
    c=$(clean "$candidate")
    b=$(clean "$baseline")
  fi
  r=$(echo "scale=3; $c / $b" | bc)
  base_times+=("$b") cand_times+=("$c") ratios+=("$r")
  printf 'pair %d: baseline %.2f s, candidate %.2f s, ratio %.3f\n' "$p" "$b" "$c" "$r"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '%d files, %d pairs: median baseline %.2f s, candidate %.2f s, ratio %.3f\n' "$files" \
  "$pairs" "$(median "${base_times[@]}")" "$(median "${cand_times[@]}")" "$(median "${ratios[@]}")"
