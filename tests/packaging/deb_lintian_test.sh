#!/usr/bin/env bash
# deb_lintian_test.sh PACKAGE.deb: Debian's checker finds no error and no warning. What it
# reports at the info level is shown, and does not fail the test.
set -euo pipefail
source "$(dirname "$0")/deb_common.sh"
need lintian lintian
status=0
out=$(lintian --fail-on error,warning --display-info "$1" 2>&1) || status=$?
# Its note that it runs as root is about the test machine, not about the package.
grep -v 'running with root privileges is not recommended' <<<"$out" || true
exit $status
