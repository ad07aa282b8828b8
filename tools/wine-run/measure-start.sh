#!/usr/bin/env bash
# Start-up of tarvalis.exe under Wine: the time from `wine tarvalis.exe` until its main window
# is mapped, with no Wine server running before (the whole cost a user sees), a few times over.
#   tools/wine-run/measure-start.sh [RUNS]      (needs xdotool; uses build/windows/wine/measure)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
exe=$root/build/windows/src/programs/windows/tarvalis.exe
[ -f "$exe" ] || { echo "build tarvalis.exe first (cmake --build --preset windows)" >&2; exit 1; }
ls -l "$exe" | awk '{print "tarvalis.exe: " $5 " bytes"}'
export TARVALIS_WINEPREFIX=$root/build/windows/wine/measure
# Make the prefix (and mark the change history as seen) through the usual wrapper.
TARVALIS_NO_DRIVES=1 "$root/tools/wine-run/wine-run.sh" reg.exe add \
  'HKCU\SOFTWARE\Orvenic\Vorlenta' /v Version /d 193 /f >/dev/null
export WINEPREFIX=$TARVALIS_WINEPREFIX WINEDEBUG=-all
export TARVALIS_EXE=$exe TARVALIS_RUNS=$runs
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  for i in $(seq "$TARVALIS_RUNS"); do
    wineserver -k 2>/dev/null || true; sleep 1
    t0=$(date +%s%N)
    wine "$TARVALIS_EXE" &
    until xdotool search --onlyvisible --name "Тарвалис v1.93" >/dev/null 2>&1; do sleep 0.01; done
    t1=$(date +%s%N)
    echo "start-up $i: $(( (t1 - t0) / 1000000 )) ms"
  done
  wineserver -k 2>/dev/null || true'
