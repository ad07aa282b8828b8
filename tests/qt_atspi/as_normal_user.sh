#!/usr/bin/env bash
# Runs the screen-reader tests once more as a normal user, as desktop users run the program:
#   as_normal_user.sh TEST_PROGRAM
# As root it drops to the uid and gid of nobody (65534), with a HOME and TMPDIR of that user's
# own; run as any other user, the ordinary run already is a normal user's: it exits 77, which
# CTest counts as skipped.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
uid=65534

if [ "$(id -u)" -ne 0 ]; then
  echo "already a normal user (uid $(id -u)): the ordinary run covers it"
  exit 77
fi
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is missing"; exit 1; }
as_user() { setpriv --reuid=$uid --regid=$uid --clear-groups "$@"; }

# The test, its scripts and the demo-stick script must be reachable by that user: a build under
# a folder it cannot search (root's home) gets search permission, not listing, on the way.
for path in "$program" "$here/with_atspi.sh" "$here/listen.py" \
            "$source_dir/tests/qt_desktop/with_desktop.sh" \
            "$source_dir/tools/demo_stick/make_demo_stick.sh"; do
  if ! as_user test -r "$path"; then
    dir=$(dirname "$path")
    while [ "$dir" != / ]; do
      as_user test -x "$dir" || { echo "granting search permission on $dir"; chmod o+x "$dir"; }
      dir=$(dirname "$dir")
    done
    as_user test -r "$path" || { echo "cannot make $path readable by uid $uid"; exit 1; }
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/tarvalis-atspi-user.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/tmp" "$home/config"
chown -R $uid:$uid "$home"
cd "$home"
as_user env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" \
  "$here/with_atspi.sh" "$program" --gtest_brief=1
