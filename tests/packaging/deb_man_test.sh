#!/usr/bin/env bash
# deb_man_test.sh PACKAGE.deb: every program has a manual page in section 1, each page formats
# without a warning from groff or man (the check lintian makes, here failing on any), and
# whatis and apropos can index it by its name line.
set -euo pipefail
source "$(dirname "$0")/deb_common.sh"
need man man-db
unpack_deb "$1"
root=$scratch/root
status=0
for program in "$root"/usr/bin/*; do
  page=$root/usr/share/man/man1/$(basename "$program").1.gz
  [ -f "$page" ] || { echo "FAIL: no manual page for $(basename "$program")"; status=1; }
done
pages=$(find "$root/usr/share/man" -type f -name '*.gz')
for page in $pages; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || echo "man failed")
  whatis=$(lexgrog "$page" 2>&1 || true)
  [[ "$whatis" == *': "'* ]] || warnings+="lexgrog: $whatis"
  if [ -n "$warnings" ] || [ "$text" -lt 10 ]; then
    echo "FAIL: ${page#"$root"} ($text lines): $warnings"
    status=1
  else
    echo "${page#"$root"}: $text lines, no warnings"
  fi
done
exit $status
