#!/bin/bash
# Puts small faults into the cleaning rules one at a time and tells which of them the cleaning,
# app and command-line suites let through: a fault that no test fails on is a gap in the tests.
#
#   tools/mutants/run_mutants.sh [TREE] [MUTANTS]
#
# TREE is a source tree (default: the one holding this script), built in TREE/build/linux with
# the linux preset (configured when missing); MUTANTS is the list (default: mutants.txt beside
# this script). One mutant a line, fields split by " @@ ":
#
#   what it breaks @@ file under TREE @@ text as it stands @@ text put in its place
#
# The text must occur exactly once in the file, else the mutant is reported stale and skipped
# (the code moved on; mend the line). Each file is restored from a copy as soon as its mutant has
# run, and on any exit; the restored file is written anew, so the next build compiles it again.
# A mutant is caught when a suite (worms, cleaning, app, cli) fails, crashes or runs past
# SUITE_TIMEOUT seconds. Not part of ctest: it rebuilds once per mutant and takes an hour or so
# for the whole list; give a shorter list as MUTANTS to try a few.
set -u

here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "${1:-$here/../..}" && pwd)
list=${2:-$here/mutants.txt}
build=$tree/build/linux
jobs=${JOBS:-6}
timeout=${SUITE_TIMEOUT:-600}
suites=(worms cleaning app cli)  # the quickest first: most faults are caught there
log=$(mktemp -d)

backup=
target=
restore() {
    if [ -n "$target" ]; then cat "$backup" >"$target" && target=; fi
}
trap 'restore; rm -rf "$log"' EXIT
trap 'exit 130' INT TERM

build_suites() {
    cmake --build "$build" -j"$jobs" --target "${suites[@]/#/test_}" >"$log/build" 2>&1
}

# 0 when every suite passes.
run_suites() {
    local s
    for s in "${suites[@]}"; do
        (cd "$build/tests/$s" &&
            timeout "$timeout" "./test_$s" --gtest_brief=1 --gtest_fail_fast >"$log/$s" 2>&1) ||
            { caught_by=$s; return 1; }
    done
    return 0
}

if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$tree" && cmake --preset linux >"$log/configure" 2>&1) ||
        { cat "$log/configure"; echo "configure failed" >&2; exit 2; }
fi
# Unless the tests pass on the tree as it is, every mutant would look caught.
if ! build_suites; then tail -40 "$log/build"; echo "the tree does not build" >&2; exit 2; fi
caught_by=
if ! run_suites; then
    tail -40 "$log/$caught_by"
    echo "test_$caught_by fails on the tree as it is; no mutant can be judged" >&2
    exit 2
fi

survived=() stale=() unbuilt=()
caught=0
while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    rest=$line
    what=${rest%% @@ *} rest=${rest#* @@ }
    file=${rest%% @@ *} rest=${rest#* @@ }
    old=${rest%% @@ *} new=${rest#* @@ }
    if [ "$new" = "$rest" ] || [ "$old" = "$rest" ]; then
        echo "malformed line: $line" >&2
        exit 2
    fi
    path=$tree/$file
    if [ ! -f "$path" ]; then stale+=("$what (no $file)"); continue; fi
    IFS= read -r -d '' content <"$path"
    after=${content#*"$old"}
    if [ "$after" = "$content" ] || [[ $after == *"$old"* ]]; then
        stale+=("$what")
        printf 'stale     %s\n' "$what"
        continue
    fi
    backup=$log/original
    cp "$path" "$backup"
    target=$path
    printf '%s' "${content/"$old"/"$new"}" >"$path"
    caught_by=
    if ! build_suites; then
        unbuilt+=("$what")
        printf 'no build  %s\n' "$what"
    elif run_suites; then
        survived+=("$what")
        printf 'SURVIVED  %s\n' "$what"
    else
        caught=$((caught + 1))
        printf 'caught    %s (test_%s)\n' "$what" "$caught_by"
    fi
    restore
done <"$list"

# Leave the build matching the tree.
build_suites || echo "warning: the restored tree did not rebuild" >&2

echo
echo "caught: $caught, survived: ${#survived[@]}, stale: ${#stale[@]}, did not build: ${#unbuilt[@]}"
for m in "${survived[@]}"; do echo "  survived: $m"; done
for m in "${stale[@]}"; do echo "  stale: $m"; done
for m in "${unbuilt[@]}"; do echo "  did not build: $m"; done
[ ${#survived[@]} -eq 0 ] && [ ${#stale[@]} -eq 0 ] && [ ${#unbuilt[@]} -eq 0 ]
