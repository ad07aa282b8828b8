#!/usr/bin/env bash
# Runs a program as a screen reader's user runs it: on a display of its own with a window
# manager (with_desktop.sh), on a private session bus, with the accessibility bus and its
# registry that the session bus starts on demand, and a screen reader announced as running.
#
#   with_atspi.sh PROGRAM [ARGS...]
#
# Where that stack cannot start, the program still runs with TARVALIS_ATSPI_UNAVAILABLE saying
# why, so that its tests skip and say so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# CTest lists the tests before the run; a list needs no display.
if [ "${2:-}" = --gtest_list_tests ]; then
  QT_QPA_PLATFORM=offscreen exec "$@"
fi
if [ -z "${TARVALIS_ATSPI_STAGE:-}" ]; then
  command -v dbus-run-session >/dev/null || {
    export TARVALIS_ATSPI_UNAVAILABLE="dbus-run-session (package dbus-daemon) is missing"
    exec "$here/../qt_desktop/with_desktop.sh" "$@"
  }
  export TARVALIS_ATSPI_STAGE=bus
  # The bus launcher keeps the status in GSettings: in memory, not in the user's dconf.
  export GSETTINGS_BACKEND=memory
  exec "$here/../qt_desktop/with_desktop.sh" dbus-run-session -- "$0" "$@"
fi
unset TARVALIS_ATSPI_STAGE

# What Orca does when it starts: the session's accessibility status says a screen reader runs,
# which starts the accessibility bus and tells toolkits to serve it. The check also reaches the
# registry, so that a stack that cannot start is told here, not by a test that hears nothing.
if ! reason=$(/usr/bin/python3 "$here/listen.py" --screen-reader-on 2>&1); then
  export TARVALIS_ATSPI_UNAVAILABLE=${reason:-the accessibility bus did not start}
fi
exec "$@"
