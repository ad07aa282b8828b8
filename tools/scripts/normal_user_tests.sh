#!/usr/bin/env bash
# Runs the suites of the Linux layer (file system, store, cleaning, the command line, the Qt
# front end end to end, and on a real X server) once more as a normal user, as desktop users
# run the program:
#   tools/scripts/normal_user_tests.sh BUILD_DIR SOURCE_DIR
# with a HOME, TMPDIR and runtime folder of that user's own (who that user is:
# tools/scripts/normal_user.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$source_dir/tools/scripts/normal_user.sh"

suites=()
for suite in tests/linux/test_linux tests/linux/root_pin/test_root_pin tests/cleaning/test_cleaning \
             tests/worms/test_worms tests/settings/test_settings tests/cli/test_cli \
             tests/quarantine/test_quarantine tests/qt/test_qt; do
  [ -x "$build/$suite" ] && suites+=("$build/$suite")
done

# The Qt front end on a real X server as well, each test on a display of its own.
with_desktop=$source_dir/tests/qt_desktop/with_desktop.sh
desktop=
if [ -x "$build/tests/qt_desktop/test_qt_desktop" ] && command -v Xvfb >/dev/null &&
   command -v openbox >/dev/null && command -v xdotool >/dev/null; then
  desktop=$build/tests/qt_desktop/test_qt_desktop
fi

# The tests and the demo-stick script must be reachable by that user.
make_reachable "${suites[@]}" $desktop ${desktop:+"$with_desktop"} \
  "$source_dir/tools/demo_stick/make_demo_stick.sh"

home=$(mktemp -d "${TMPDIR:-/tmp}/tarvalis-normal-user.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/tmp" "$home/runtime" "$home/screenshots" "$home/config"
chmod 700 "$home/runtime"
chown -R $uid:$uid "$home"

status=0
for suite in "${suites[@]}"; do
  name=$(basename "$suite")
  start=$(date +%s)
  if (cd "$home" && as_user env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" \
        XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" \
        TARVALIS_SCREENSHOT_DIR="$home/screenshots" QT_QPA_PLATFORM=offscreen \
        "$suite" --gtest_brief=1); then
    echo "normal user: $name passed in $(( $(date +%s) - start )) s"
  else
    echo "normal user: $name FAILED"
    status=1
  fi
done

if [ -n "$desktop" ]; then
  start=$(date +%s)
  run_desktop() {
    (cd "$home" && as_user env -i PATH="$PATH" HOME="$home" TMPDIR="$home/tmp" \
       XDG_CONFIG_HOME="$home/config" "$with_desktop" "$desktop" "$@" --gtest_brief=1)
  }
  failed=0
  for name in $(run_desktop --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
    run_desktop --gtest_filter="$name" || failed=1
  done
  if [ $failed -eq 0 ]; then
    echo "normal user: test_qt_desktop passed in $(( $(date +%s) - start )) s"
  else
    echo "normal user: test_qt_desktop FAILED"
    status=1
  fi
fi
exit $status
