#!/usr/bin/env bash
# Runs the screen-reader tests once more as a normal user, as desktop users run the program:
#   as_normal_user.sh TEST_PROGRAM
# with a HOME and TMPDIR of that user's own (who that user is: tools/scripts/normal_user.sh).
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/tools/scripts/normal_user.sh"

# The test, its scripts and the demo-stick script must be reachable by that user.
make_reachable "$program" "$here/with_atspi.sh" "$here/listen.py" \
  "$source_dir/tests/qt_desktop/with_desktop.sh" "$source_dir/tools/demo_stick/make_demo_stick.sh"

home=$(mktemp -d "${TMPDIR:-/tmp}/tarvalis-atspi-user.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/tmp" "$home/config"
chown -R $uid:$uid "$home"
cd "$home"
as_user env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" \
  "$here/with_atspi.sh" "$program" --gtest_brief=1
