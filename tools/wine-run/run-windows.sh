#!/usr/bin/env bash
# Builds tarvalis.exe and starts it under Wine with a demo stick mapped as the removable E:.
#   tools/wine-run/run-windows.sh [STICK_DIR]
# Without STICK_DIR, a fresh demo stick replaces the one of the last run in
# build/windows/demo-stick; a STICK_DIR given is used as it is, and made as a demo stick only
# when it does not exist or is empty. The program shows on $DISPLAY when there is one, else on
# a virtual display (then it runs until closed from elsewhere or killed). The Wine prefix is
# build/windows/wine/demo, never ~/.wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if [ $# -eq 0 ]; then
  stick=build/windows/demo-stick
  rm -rf -- "$stick"
else
  stick=$1
fi
if [ ! -d "$stick" ] || [ -z "$(ls -A "$stick" 2>/dev/null)" ]; then
  rm -rf -- "$stick"
  tools/demo_stick/make_demo_stick.sh "$stick"
fi

cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target tarvalis >/dev/null
export TARVALIS_WINEPREFIX=$root/build/windows/wine/demo
export TARVALIS_DRIVE_E=$stick
export TARVALIS_USE_DISPLAY=1
exec tools/wine-run/wine-run.sh build/windows/src/programs/windows/tarvalis.exe
