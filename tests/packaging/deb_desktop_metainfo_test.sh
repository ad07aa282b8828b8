#!/usr/bin/env bash
# deb_desktop_metainfo_test.sh PACKAGE.deb: the desktop entry and the AppStream metainfo as
# installed, validated offline; validate-tree also checks that the metainfo's desktop entry and
# icon are where it says.
set -euo pipefail
source "$(dirname "$0")/deb_common.sh"
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
unpack_deb "$1"
root=$scratch/root
status=0
out=$(desktop-file-validate "$root/usr/share/applications/tarvalis.desktop" 2>&1) || status=1
echo "$out"
# Hints are advice; a warning or an error fails.
if grep -E -q '(error|warning):' <<<"$out"; then status=1; fi
appstreamcli validate --no-net --pedantic --explain \
  "$root"/usr/share/metainfo/*.metainfo.xml || status=1
appstreamcli validate-tree --no-net "$root" || status=1
exit $status
