#!/usr/bin/env bash
# The program on a Wayland compositor, a headless Weston of the run's own:
#   wayland_test.sh wayland  TARVALIS   pure Wayland: the history is the main window's child
#   wayland_test.sh xwayland TARVALIS   with XWayland: the windows go through X, centred
# Exits 77 (skipped) where Weston, Qt's Wayland plugin or XWayland is missing or cannot start.
set -uo pipefail
mode=$1
program=$2

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  status=1
}

command -v weston >/dev/null || skip "weston is missing (Debian: weston)"
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 ||
  skip "Qt's Wayland platform plugin is missing in $plugins/platforms (Debian: qt6-wayland)"
extra=()
if [ "$mode" = xwayland ]; then
  command -v Xwayland >/dev/null || skip "Xwayland is missing (Debian: xwayland)"
  extra=(--xwayland)
fi

work=$(mktemp -d)
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
runtime=$work/runtime
mkdir -m 700 "$runtime"
socket=tarvalis-test

# Weston 10 names its backends by module, later ones by a short name.
for backend in headless-backend.so headless; do
  XDG_RUNTIME_DIR=$runtime weston --backend=$backend --socket=$socket --idle-time=0 \
    "${extra[@]}" >"$work/weston.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 100); do
    [ -S "$runtime/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -S "$runtime/$socket" ] && break
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  weston_pid=
done
[ -n "$weston_pid" ] || skip "weston cannot start here: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"

display=
if [ "$mode" = xwayland ]; then
  for _ in $(seq 100); do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || skip "weston started no XWayland: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"
fi

status=0
run=0
# Starts the program once in a fresh settings folder, so that it shows the change history, and
# closes each window once it is on the screen. Its description of the windows is in $out.
start() {
  run=$((run + 1))
  out=$work/run$run.out
  err=$work/run$run.err
  local config=$work/config$run code=0
  env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" \
    WAYLAND_DISPLAY=$socket TARVALIS_EXIT_AFTER_START=1 TARVALIS_DESCRIBE_WINDOWS=1 "$@" \
    timeout 60 "$program" >"$out" 2>"$err" || code=$?
  if [ $code -ne 0 ]; then
    fail "run $run ($*) ended with $code: $(tail -n 5 "$err")"
    return 1
  fi
  # Closing the history stores the version seen: the start-up ran through.
  iconv -f UTF-16 -t UTF-8 "$config/tarvalis/HKEY_CURRENT_USER.reg" 2>/dev/null | tr -d '\r' |
    grep -qx '"Version"="[0-9]*"' || fail "run $run ($*) stored no version seen"
}
expect_line() {
  grep -qx "$1" "$out" || fail "run $run: no line '$1' in: $(tr '\n' '|' <"$out")"
}

if [ "$mode" = wayland ]; then
  # No X server: Qt's own choice, Wayland. The history is the main window's transient child,
  # in Qt and in what the compositor is told.
  if start WAYLAND_DEBUG=client; then
    expect_line "platform wayland"
    expect_line "history transient for main"
    grep -Eq 'xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@[0-9]+\)' "$err" ||
      fail "the history's toplevel was given no parent: $(grep -E 'xdg_toplevel' "$err" | head -n 8)"
  fi
  # A DISPLAY whose X server does not answer: the windows fall back to Wayland.
  dead=900
  while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
  if start DISPLAY=:$dead; then
    expect_line "platform wayland"
    expect_line "history transient for main"
  fi
else
  # XWayland is there: the windows go through it, and the main window ends centred in the
  # screen's work area as on X11.
  if start DISPLAY="$display"; then
    expect_line "platform xcb"
    expect_line "history transient for main"
    read -r x y w h ax ay aw ah < <(sed -n 's/^main frame \(.*\) in \(.*\)$/\1 \2/p' "$out" | tail -n 1)
    if [ -z "${ah:-}" ]; then
      fail "no main window geometry in: $(tr '\n' '|' <"$out")"
    else
      dx=$((2 * x + w - 2 * ax - aw))
      dy=$((2 * y + h - 2 * ay - ah))
      [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] ||
        fail "the main window's frame $x,$y ${w}x$h is not centred in $ax,$ay ${aw}x$ah"
    fi
  fi
  # The user's own choice stands.
  if start DISPLAY="$display" QT_QPA_PLATFORM=wayland; then
    expect_line "platform wayland"
  fi
fi

[ $status -eq 0 ] && echo "PASS: $mode, $run runs"
exit $status
