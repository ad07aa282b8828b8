#!/usr/bin/env bash
# deb_contents_test.sh PACKAGE.deb VERSION "PROGRAMS": the files and the control fields that a
# desktop needs to list, start and explain each program.
set -euo pipefail
source "$(dirname "$0")/deb_common.sh"
deb=$1 version=$2 programs=$3
need file file
unpack_deb "$deb"
root=$scratch/root
failed=0
fail() { echo "FAIL: $*"; failed=1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarvalis ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
depends=$(field Depends)
# The libraries come from the binaries; the platform plugin is what lets Qt open a window.
for dependency in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $dependency "* || ", $depends," == *", $dependency,"* ]] ||
    fail "Depends lacks $dependency: $depends"
done

expected=(
  usr/share/applications/tarvalis.desktop
  usr/share/icons/hicolor/scalable/apps/tarvalis.svg
  usr/share/metainfo/io.github.tarvalis.tarvalis.metainfo.xml
  usr/share/doc/tarvalis/copyright
  usr/share/doc/tarvalis/changelog.gz
)
for program in $programs; do
  expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz"
    "usr/share/man/ru/man1/$program.1.gz")
done
# The JSON Schema that tarvalis-cli's pages point to.
[[ " $programs " == *" tarvalis-cli "* ]] && expected+=(usr/share/tarvalis/tarvalis-cli.schema.json)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/tarvalis.png")
done
for path in "${expected[@]}"; do
  [ -f "$root/$path" ] || fail "no /$path"
done

# Each rendered icon is a PNG of the size its folder names, not a scaled copy of one size.
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/tarvalis.png
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done

for program in $programs; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Nothing outside /usr, and nothing the build left that the package does not mean to ship.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "outside /usr: $outside"
extra=$(cd "$root/usr" && find . -type f | grep -v -E \
  '^\./(bin/|share/(applications|icons/hicolor|metainfo|doc/tarvalis|man/man1|man/ru/man1|tarvalis)/)' || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

[ $failed -eq 0 ] && echo "package contents: ${#expected[@]} files as expected"
exit $failed
