#!/bin/sh
# Runs a program on a virtual display of its own with openbox managing its windows.
#   with_window_manager.sh PROGRAM [ARGS...]
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  # Keys go to the window the manager focuses: wait until openbox has announced itself.
  i=0; while [ $i -lt 50 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do
    sleep 0.1; i=$((i+1)); done
  status=0; "$@" || status=$?
  kill $wm 2>/dev/null; wait $wm 2>/dev/null
  exit $status' with_window_manager "$@"
