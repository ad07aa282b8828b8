#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of the build's own (never ~/.wine) and on a
# virtual display: the cross-compiling emulator of the windows preset.
#
#   wine-run.sh PROGRAM.exe [ARGS...]
#
# TARVALIS_WINEPREFIX  the prefix (made once with wineboot -i; default: wine-prefix beside the
#                      program)
# TARVALIS_WINVER      the Windows version the prefix reports (e.g. winxp64), set when it is made
# TARVALIS_LOGPIXELS   the display's dots per inch (LogPixels, e.g. 192 for 200 %), set when the
#                      prefix is made; the virtual screen grows with it
# TARVALIS_NO_DRIVES   when set, no test drives are mapped
# TARVALIS_DRIVE_E     a folder to map as the removable E: instead of the test drives
# TARVALIS_USE_DISPLAY when set and DISPLAY is set, the program shows on that display
# TARVALIS_SCREEN      the virtual screen (e.g. 1366x768x24) instead of 1024x768x24
#
# Before each run the test drives are mapped afresh (folders in PREFIX-drives, typed removable
# in HKLM\Software\Wine\Drives): E: labelled "TESTSTICK" with serial 1234ABCD, F: without
# label files (Wine then reports an empty label and a serial made of the letter). Wine has no
# removable drive without media: for a serial file of 0, a link that leads nowhere or a device
# without a mount point it still makes up the serial from the letter. Runs on one prefix take
# turns under a lock.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
program=$1
shift

program_dir=$(cd "$(dirname "$program")" && pwd)
prefix=${TARVALIS_WINEPREFIX:-$program_dir/wine-prefix}
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
drives=$prefix-drives

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

exec 9>"$prefix.lock"
flock 9

# One Xvfb for the whole run, wineboot included; its display goes to every Wine process.
logpixels=${TARVALIS_LOGPIXELS:-}
screen=${TARVALIS_SCREEN:-1024x768x24}
if [ -z "${TARVALIS_SCREEN:-}" ] && [ -n "$logpixels" ] && [ "$logpixels" -gt 96 ]; then
  screen=$((1024 * logpixels / 96))x$((768 * logpixels / 96))x24
fi
on_display() {
  if [ -n "${TARVALIS_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 $screen -nolisten tcp" "$@"
  fi
}

ready="made for ${TARVALIS_WINVER:-the default version}${logpixels:+ at $logpixels dpi}, with Tahoma"
if [ "$(cat "$prefix/.tarvalis-ready" 2>/dev/null)" != "$ready" ]; then
  rm -rf "$prefix"
  echo "wine-run: making the Wine prefix $prefix" >&2
  on_display sh -c '
    wineboot -i >/dev/null 2>&1
    for letter in e f; do
      wine reg add "HKLM\\Software\\Wine\\Drives" /v "$letter:" /d floppy /f >/dev/null 2>&1
    done
    if [ -n "${TARVALIS_WINVER:-}" ]; then wine winecfg -v "$TARVALIS_WINVER" >/dev/null 2>&1; fi
    # The faces of Windows that the program asks for: Wine maps the default GUI font to its own
    # Tahoma (fonts-wine), which it does not find outside the prefix, and Calibri to nothing;
    # Carlito has the metrics of Calibri. Without them wider faces stand in and captions overflow.
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
      "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes" \
      /v Calibri /d Carlito /f >/dev/null 2>&1
    if [ -n "${TARVALIS_LOGPIXELS:-}" ]; then
      wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
        /d "$TARVALIS_LOGPIXELS" /f >/dev/null 2>&1
    fi
    wineserver -w'
  echo "$ready" >"$prefix/.tarvalis-ready"
fi

# The virtual display has no window manager, and Wine waits two seconds for one to withdraw
# each window that it leaves to the manager when the window goes: there Wine manages its own.
managed=N
if [ -n "${TARVALIS_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then managed=Y; fi
if ! grep -q "^\"Managed\"=\"$managed\"" "$prefix/user.reg"; then
  on_display sh -c 'wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d "$0" /f \
    >/dev/null 2>&1; wineserver -w' "$managed"
fi

# Wine's mount manager reads the drives when the server starts, so no server may outlive a run.
wineserver -k >/dev/null 2>&1 || true

# A test that remapped a drive at run time may have changed its type; put the types back.
if [ -z "${TARVALIS_NO_DRIVES:-}" ]; then
  for letter in e f; do
    if ! grep -q "^\"$letter:\"=\"floppy\"" "$prefix/system.reg"; then
      on_display sh -c 'for letter in e f; do
        wine reg add "HKLM\\Software\\Wine\\Drives" /v "$letter:" /d floppy /f >/dev/null 2>&1
      done; wineserver -w'
      break
    fi
  done
fi

if [ -n "${TARVALIS_DRIVE_E:-}" ]; then
  rm -f "$prefix/dosdevices/f:"
  ln -sfn "$(cd "$TARVALIS_DRIVE_E" && pwd)" "$prefix/dosdevices/e:"
elif [ -z "${TARVALIS_NO_DRIVES:-}" ]; then
  rm -f "$prefix/dosdevices/g:"  # mapped at run time by a test that did not get to undo it
  rm -rf "$drives"
  mkdir -p "$drives/e" "$drives/f"
  printf 'TESTSTICK\n' >"$drives/e/.windows-label"
  printf '1234abcd\n' >"$drives/e/.windows-serial"
  for letter in e f; do
    ln -sfn "$drives/$letter" "$prefix/dosdevices/$letter:"
  done
fi
export TARVALIS_DRIVES=$drives

export TARVALIS_PROGRAM=$program
on_display sh -c 'status=0; wine "$TARVALIS_PROGRAM" "$@" || status=$?; wineserver -k >/dev/null 2>&1; exit $status' wine-run "$@"
