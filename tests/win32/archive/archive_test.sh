#!/usr/bin/env bash
# archive_test.sh ARCHIVE.zip UNPACK_FOLDER LICENSE VERSION WINE_RUN TEST.exe "BUILT PROGRAMS"
# Unpacks the release archive afresh, checks what it holds against the build and its own
# SHA256SUMS, then starts its programs under Wine from the unpacked folder.
set -euo pipefail
archive=$1 unpack=$2 license=$3 version=$4 wine_run=$5 test_exe=$6 built=$7
command -v unzip >/dev/null || { echo "FAIL: unzip is missing: apt-get install unzip"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$unpack"
mkdir -p "$unpack"
unzip -tq "$archive" || fail "unzip -t $archive"
unzip -q "$archive" -d "$unpack"
name=$(basename "$archive" .zip)
folder=$unpack/$name
[ "$name" = "tarvalis-$version-windows-x64" ] || fail "archive named $name"
# One folder of the archive's name holds everything, so unpacking spills nothing around it.
[ "$(ls -A "$unpack")" = "$name" ] || fail "the archive's top level: $(ls -A "$unpack")"

expected="LICENSE.txt README.txt SHA256SUMS THIRD-PARTY.txt"
for program in $built; do expected+=" $(basename "$program")"; done
expected=$(tr ' ' '\n' <<<"$expected" | sort)
present=$(cd "$folder" && find . -mindepth 1 | sed 's#^\./##' | sort)
[ "$present" = "$expected" ] || fail "the archive holds $(echo $present), not $(echo $expected)"

# The sums cover every other file, each once, and match.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$folder/SHA256SUMS" | sort)
[ "$listed" = "$(grep -vx SHA256SUMS <<<"$expected")" ] || fail "SHA256SUMS lists $(echo $listed)"
(cd "$folder" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"

# The programs are the ones this build made and tested, byte for byte.
for program in $built; do
  cmp -s "$program" "$folder/$(basename "$program")" || fail "$(basename "$program") differs from $program"
done
# Texts for Notepad: a byte-order mark, CRLF line ends, and the licence word for word.
for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
  [ "$(head -c 3 "$folder/$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$text has no BOM"
  if tr -d '\r' <"$folder/$text" | cmp -s - "$folder/$text" || grep -q $'[^\r]$' "$folder/$text"; then
    fail "$text has lines without CRLF"
  fi
done
tail -c +4 "$folder/LICENSE.txt" | tr -d '\r' | cmp -s - "$license" || fail "LICENSE.txt is not LICENSE"
grep -q "$version" "$folder/README.txt" || fail "README.txt names no version $version"

TARVALIS_EXE=$folder/tarvalis.exe "$wine_run" "$test_exe" || fail "tarvalis.exe from $folder"
if [ -f "$folder/tarvalis-cli.exe" ]; then
  out=$(TARVALIS_NO_DRIVES=1 "$wine_run" "$folder/tarvalis-cli.exe" --version 2>&1) ||
    fail "tarvalis-cli.exe --version ended with $?: $out"
  grep -q "$version" <<<"$out" || fail "tarvalis-cli.exe --version says '$out'"
  echo "tarvalis-cli.exe --version: $out"
fi

[ $failed -eq 0 ] && echo "archive: all checked ($(echo $expected))"
exit $failed
