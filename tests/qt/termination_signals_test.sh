#!/usr/bin/env bash
# The window program ends through its own close on SIGINT, SIGTERM, SIGHUP and SIGQUIT, with
# the change-history window of a first start still open: exit 0, not the signal's death.
#   termination_signals_test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stick"
status=0
for signal in INT TERM HUP QUIT; do
  rm -rf "$work/config"
  QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" TARVALIS_EXTRA_DRIVES="$work/stick" \
    "$program" >"$work/out" 2>&1 &
  pid=$!
  # Signalled only once the process catches it (its SigCgt mask), which the program's own
  # handler makes so; before that the signal would end it as it ends any program.
  number=$(kill -l "$signal")
  for _ in $(seq 1200); do
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$caught" ] && (( (16#$caught >> (number - 1)) & 1 )) && break
    sleep 0.05
  done
  kill -"$signal" "$pid"
  code=0
  wait "$pid" || code=$?
  if [ "$code" -ne 0 ]; then
    echo "SIG$signal: exit $code, expected 0"
    cat "$work/out"
    status=1
  else
    echo "SIG$signal: closed, exit 0"
  fi
done
exit $status
