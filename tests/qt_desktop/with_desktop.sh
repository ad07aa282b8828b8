#!/usr/bin/env bash
# Runs a program on a display of its own with a window manager: a fresh Xvfb on the first free
# display number, openbox on it, then the program; both go when it ends.
#
#   with_desktop.sh PROGRAM [ARGS...]
set -euo pipefail
# CTest lists the tests before the run; a list needs no display.
if [ "${2:-}" = --gtest_list_tests ]; then
  QT_QPA_PLATFORM=offscreen exec "$@"
fi
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "with_desktop.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a file that a starting server writes once it is ready, for as long as the server
# lives: a loaded machine may take many seconds, a dead server never comes.
wait_for() {  # FILE PID LOG WHAT
  local deadline=$((SECONDS + 120))
  while [ ! -s "$1" ]; do
    if ! kill -0 "$2" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      echo "with_desktop.sh: $4 did not start" >&2
      cat "$3" >&2
      exit 1
    fi
    sleep 0.05
  done
}

# Xvfb writes the display number it took once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for "$work/display" "$xvfb" "$work/xvfb.log" Xvfb
export DISPLAY=:$(head -n1 "$work/display")

# openbox runs its startup command once it manages the screen.
openbox --sm-disable --startup "sh -c 'echo up > $work/ready'" >"$work/openbox.log" 2>&1 &
wm=$!
wait_for "$work/ready" "$wm" "$work/openbox.log" openbox

export QT_QPA_PLATFORM=xcb
# A runtime folder of the run's own, as a desktop session has one.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
status=0
"$@" || status=$?
exit $status
