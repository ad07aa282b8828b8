#!/usr/bin/env bash
# repack_test.sh BUILT.zip SCRATCH CMAKE ARGS...: packs the archive once more from the same
# inputs, seconds later and in another folder, and expects the same bytes.
set -euo pipefail
built=$1 scratch=$2 cmake=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
sleep 2
"$cmake" "-DSTAGE=$scratch/stage" "-DARCHIVE=$scratch/again.zip" "$@"
if cmp "$built" "$scratch/again.zip"; then
  echo "packed again: the same $(stat -c %s "$built") bytes"
else
  echo "FAIL: packing the same programs again gave another archive"
  exit 1
fi
