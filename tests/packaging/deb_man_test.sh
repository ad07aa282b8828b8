#!/usr/bin/env bash
# deb_man_test.sh PACKAGE.deb: every program has an English manual page in man1 and a Russian
# one in ru/man1; man finds each by the locale, as a user runs it (LANG=C, LANG=ru_RU.UTF-8),
# and formats it without a warning from troff; whatis and apropos can index every page by its
# name line.
set -euo pipefail
source "$(dirname "$0")/deb_common.sh"
need man man-db
unpack_deb "$1"
make_russian_locale
root=$scratch/root
manpath=$root/usr/share/man
status=0
fail() { echo "FAIL: $*"; status=1; }

# man as the user starts it, in one locale only, reading the package's pages alone.
man_in() {
  local lang=$1
  shift
  env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$lang" LOCPATH="$scratch/locale" \
    MANPATH="$manpath" MANROFFSEQ='' MANWIDTH=80 MANPAGER=cat PAGER=cat man "$@"
}

for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  for lang in C ru_RU.UTF-8; do
    case $lang in
      C) page=$manpath/man1/$name.1.gz heading=NAME ;;
      *) page=$manpath/ru/man1/$name.1.gz heading=ИМЯ ;;
    esac
    [ -f "$page" ] || { fail "no manual page ${page#"$root"} for $name"; continue; }
    found=$(man_in "$lang" -w "$name" 2>&1 || true)
    [ "$found" = "$page" ] || fail "LANG=$lang man -w $name gives '$found', not ${page#"$root"}"
    warnings=$(man_in "$lang" --warnings=w "$name" 2>&1 >/dev/null || echo "man failed")
    text=$(man_in "$lang" "$name" 2>/dev/null || true)
    lines=$(wc -l <<<"$text")
    # Under the POSIX locale man formats for ASCII: a word it cannot show is a lost word.
    grep -qx "$heading" <<<"$text" || warnings+=" no $heading heading"
    if [ -n "$warnings" ] || [ "$lines" -lt 10 ]; then
      fail "LANG=$lang man $name ($lines lines):$warnings"
    else
      echo "LANG=$lang man $name: ${page#"$root"}, $lines lines, no warnings"
    fi
  done
  [ "$(zcat "$manpath/man1/$name.1.gz" | LC_ALL=C grep -c '[^ -~]' || true)" = 0 ] ||
    fail "/usr/share/man/man1/$name.1.gz holds more than ASCII"
done

for page in $(find "$manpath" -type f -name '*.gz'); do
  whatis=$(lexgrog "$page" 2>&1 || true)
  [[ "$whatis" == *': "'* ]] || fail "lexgrog ${page#"$root"}: $whatis"
done
exit $status
