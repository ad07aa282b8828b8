#!/usr/bin/env bash
# Builds tarvalis.exe and starts it under Wine with a demo stick mapped as the removable E:.
#   tools/wine-run/run-windows.sh [STICK_DIR]
# STICK_DIR is made as a demo stick when it does not exist or is empty (default: a new one
# under build/windows/demo-stick). The program shows on $DISPLAY when there is one, else on a
# virtual display (then it runs until closed from elsewhere or killed). The Wine prefix is
# build/windows/wine/demo, never ~/.wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

stick=${1:-build/windows/demo-stick}
if [ ! -d "$stick" ] || [ -z "$(ls -A "$stick" 2>/dev/null)" ]; then
  rm -rf "$stick"
  if [ -x tools/demo_stick/make_demo_stick.sh ]; then
    tools/demo_stick/make_demo_stick.sh "$stick"
  else
    # A tiny stick of its own: a worm's autorun and folder, a decoy, a hidden folder.
    mkdir -p "$stick/RECYCLER/S-1-5-21" "$stick/Documents"
    printf '[autorun]\r\nopen=RECYCLER\\S-1-5-21\\worm.exe\r\n' >"$stick/autorun.inf"
    printf 'MZ' >"$stick/RECYCLER/S-1-5-21/worm.exe"
    printf 'L' >"$stick/Documents.lnk"
    printf 'report' >"$stick/Documents/report.txt"
    setfattr -n user.DOSATTRIB -v '"0x2"' "$stick/Documents" 2>/dev/null || true
  fi
fi

cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target tarvalis >/dev/null
export TARVALIS_WINEPREFIX=$root/build/windows/wine/demo
export TARVALIS_DRIVE_E=$stick
export TARVALIS_USE_DISPLAY=1
exec tools/wine-run/wine-run.sh build/windows/src/programs/windows/tarvalis.exe
