#!/usr/bin/env bash
# deb_install_test.sh PACKAGE.deb VERSION "PROGRAMS": installs the package with dpkg on this
# machine, starts each program from where it was installed, removes the package again and
# checks that no file of it is left. Needs root; skips otherwise, and when a tarvalis package is
# installed already (that one is the user's, and stays).
set -euo pipefail
deb=$1 version=$2 programs=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing a package needs root (dpkg -i); run this test as root"
  exit 77
fi
# Two build trees on one machine take turns: each installs and removes the same package.
exec 8>/tmp/tarvalis-deb-install-test.lock
flock -w 600 8 || { echo "FAIL: another package test holds /tmp/tarvalis-deb-install-test.lock"; exit 1; }
if dpkg-query -W -f='${Status}' tarvalis 2>/dev/null | grep -q ' installed$'; then
  echo "SKIP: a tarvalis package is installed already; it is left alone"
  exit 77
fi

scratch=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then dpkg -r tarvalis >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# dpkg waits for no one: another installation holding its lock is retried for a while.
dpkg_retry() {
  local try
  for try in $(seq 60); do
    if dpkg "$@" >"$scratch/dpkg.log" 2>&1; then return 0; fi
    grep -q -i 'lock' "$scratch/dpkg.log" || break
    sleep 5
  done
  cat "$scratch/dpkg.log"
  return 1
}

# What of the package's paths exists before it comes: those folders are not its to remove.
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's#/$##' | grep -v '^$' >"$scratch/paths"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] && echo "$path"
done <"$scratch/paths" >"$scratch/before"

installed=1
dpkg_retry -i "$deb" || { fail "dpkg -i $deb"; exit 1; }
dpkg-query -W -f='${Version}' tarvalis | grep -qx "$version" || fail "installed version"
dpkg -L tarvalis | grep -v '^/\.$' >"$scratch/listed"
while read -r path; do
  [ -e "$path" ] || fail "dpkg lists $path, which is not there"
done <"$scratch/listed"
cmp -s <(sort "$scratch/listed") <(sort "$scratch/paths") ||
  fail "dpkg -L differs from the package: $(diff <(sort "$scratch/listed") <(sort "$scratch/paths"))"

for program in $programs; do
  [ -x "/usr/bin/$program" ] || { fail "no /usr/bin/$program"; continue; }
  missing=$(ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program: $missing"
done

# man finds the installed pages by the locale: English by default, Russian under a Russian one.
source "$(dirname "$0")/deb_common.sh"
make_russian_locale
for program in $programs; do
  for lang in C ru_RU.UTF-8; do
    want=/usr/share/man/man1/$program.1.gz
    [ "$lang" = C ] || want=/usr/share/man/ru/man1/$program.1.gz
    got=$(env -i PATH=/usr/bin:/bin LANG=$lang LOCPATH="$scratch/locale" man -w "$program" 2>&1 || true)
    [ "$got" = "$want" ] || fail "LANG=$lang man -w $program gives '$got', not $want"
    warnings=$(env -i PATH=/usr/bin:/bin LANG=$lang LOCPATH="$scratch/locale" MANWIDTH=80 \
      man --warnings=w "$program" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] || fail "LANG=$lang man $program: $warnings"
  done
done

# The window program, offscreen, in a home of its own: on a first start it shows the change
# history, and closing that stores the version seen, so the stored setting proves the start-up
# ran through.
home=$scratch/home
mkdir -p "$home"
status=0
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
  TARVALIS_EXIT_AFTER_START=1 timeout 60 /usr/bin/tarvalis >"$scratch/gui.log" 2>&1 ||
  status=$?
[ $status -eq 0 ] || fail "/usr/bin/tarvalis ended with $status: $(cat "$scratch/gui.log")"
store=$home/.config/tarvalis/HKEY_CURRENT_USER.reg
if [ -f "$store" ]; then
  iconv -f UTF-16 -t UTF-8 "$store" | tr -d '\r' | grep -qx '"Version"="193"' ||
    fail "$store holds no Version 193: $(iconv -f UTF-16 -t UTF-8 "$store")"
else
  fail "/usr/bin/tarvalis stored no settings in $store"
fi

if [[ " $programs " == *" tarvalis-cli "* ]]; then
  out=$(env -i PATH=/usr/bin:/bin HOME="$home" timeout 60 /usr/bin/tarvalis-cli --version 2>&1) ||
    fail "tarvalis-cli --version ended with $?: $out"
  grep -q "$version" <<<"$out" || fail "tarvalis-cli --version says '$out', not $version"
fi

dpkg_retry -r tarvalis || fail "dpkg -r tarvalis"
installed=0
# Two build trees on one machine take turns: each installs and removes the same package.
exec 8>/tmp/tarvalis-deb-install-test.lock
flock -w 600 8 || { echo "FAIL: another package test holds /tmp/tarvalis-deb-install-test.lock"; exit 1; }
if dpkg-query -W -f='${Status}' tarvalis 2>/dev/null | grep -q ' installed$'; then
  fail "tarvalis is still installed"
fi
# Every file of the package is gone, and every folder that it brought.
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ -d "$path" ] && [ ! -L "$path" ] && grep -qxF "$path" "$scratch/before"; then
      continue
    fi
    fail "left behind: $path"
  fi
done <"$scratch/listed"

[ $failed -eq 0 ] && echo "installed, started ($programs) and removed $(wc -l <"$scratch/listed") paths"
exit $failed
