#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy of its corpus.
#   tools/scripts/fuzz_smoke.sh [SECONDS]   (default 60; skipped when clang's fuzzer runtime is absent)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz: clang's libFuzzer runtime is not installed; skipped"
  exit 0
fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVALIS_BUILD_FUZZ=ON -DTARVALIS_BUILD_TESTS=OFF -DTARVALIS_BUILD_BENCH=OFF \
  -DTARVALIS_BUILD_QT=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

status=0
pids=()
names=()
for dir in fuzz/*/; do
  name=$(basename "$dir")
  exe=$(find "$build/fuzz/$name" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | head -n 1)
  [ -n "$exe" ] || { echo "fuzz: no target built in $dir"; status=1; continue; }
  work=$build/work/$name
  rm -rf "$work" && mkdir -p "$work"
  dict=()
  for d in "$dir"*.dict; do [ -f "$d" ] && dict=(-dict="$d"); done
  "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$dir/corpus" >"$build/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/${names[$i]}.log" | grep -o '[0-9]*$' || true)
    echo "fuzz: ${names[$i]} ran clean for ${seconds}s (${runs:-?} executions)"
  else
    echo "fuzz: ${names[$i]} FAILED; see $build/${names[$i]}.log"
    tail -n 30 "$build/${names[$i]}.log"
    status=1
  fi
done
exit $status
