#!/usr/bin/env bash
# Lays out a stick image as an autorun worm leaves it, from the host, without any kernel
# driver:
#   tools/vm/make_stick.sh KIND IMG [TAR]
# KIND: fat32, fat16 (mkfs.vfat; files by mcopy, Windows attributes by mattrib), exfat
# (mkfs.exfat leaves it empty: no host tool writes exFAT files, so the layout goes into TAR for
# the test machine to unpack onto the mounted stick; exFAT attributes cannot be set from Linux
# at all, so its entries are all plain), large (FAT32 with 800 infected executables in 20
# folders, for unplugging a stick while the sweep is under way).
# mbr: an empty FAT32 volume in the first partition of an MBR, as sticks are sold; mtools
# reaches it as IMG@@1M.
# The label is FLASH and the FAT volume id 1234ABCD. IMG.files lists every file laid out as
# "SIZE SHA256 PATH", sorted by path, for the test to check what is left against.
set -euo pipefail
kind=$1 img=$2 tar=${3:-}
export LANG=C.UTF-8 MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"

# infected PATH [SIZE]: the worm's mark "dungcoi" at byte 12480 of SIZE bytes (12488).
infected() {
  local size=${2:-12488}
  head -c 12480 /dev/zero | tr '\0' 'M' >"$1"
  printf 'dungcoi' >>"$1"
  head -c $((size - 12487)) /dev/zero >>"$1"
}
put() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\r\n' "${2:-data}" >"$tree/$1"; }

if [ "$kind" = mbr ]; then
  truncate -s 64M "$img"
  le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)); }
  # One entry: not bootable, CHS unused, type 0x0c (FAT32 by LBA), from sector 2048 to the end.
  entry="\x00\xfe\xff\xff\x0c\xfe\xff\xff$(le32 2048)$(le32 $((131072 - 2048)))"
  printf "$entry" | dd of="$img" bs=1 seek=446 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$img" bs=1 seek=510 conv=notrunc status=none
  mkfs.vfat -F 32 --offset 2048 -n FLASH -i 1234ABCD "$img" $(((131072 - 2048) / 2)) >/dev/null
  exit 0
fi

if [ "$kind" = large ]; then
  mkdir -p "$tree/Фото"
  put 'Фото/keep.txt' 'my photo'
  for d in $(seq -w 1 20); do
    mkdir -p "$tree/Games/g$d"
    for f in $(seq -w 1 40); do infected "$tree/Games/g$d/f$f.exe"; done
  done
else
  # The worm's files, the decoys and the junk.
  put autorun.inf '[autorun]'
  put recycle.exe 'MZ'
  put 'RECYCLER/S-1-5-21/worm.exe' 'MZ'
  put napulj/x.bin x
  put desktop.ini '[.ShellClassInfo]'
  put Documents.lnk L
  put Report.LNK L
  put run.cmd c
  put start.pif p
  put 'ўdecoy.txt' d
  put 'Ўkeep.txt' k
  put '~$Report.docx' t
  put FOUND.000/FILE0000.CHK c
  put FOUND.TXT f
  mkdir -p "$tree/Music.lnk"
  # The user's own entries, hidden by the worm, and the protected names.
  put Documents/report.doc doc
  put notes.txt n
  put photo.jpg j
  put 'System Volume Information/tracking.log' x
  put PAGEFILE.SYS x
  mkdir -p "$tree/Boot"
  # Executables: infected ones deep inside and in protected or read-only folders, and the
  # look-alikes that stay.
  mkdir -p "$tree/Games/a/b/c" "$tree/Games/tools.exe" "$tree/Games/locked"
  infected "$tree/Games/a/b/c/evil.exe"
  infected "$tree/System Volume Information/hidden.exe" 20000
  infected "$tree/root.exe"
  infected "$tree/Games/SHOUT.EXE"
  infected "$tree/Games/short.exe" 12487
  infected "$tree/Games/capitals.exe"
  sed -i 's/dungcoi/DUNGCOI/' "$tree/Games/capitals.exe"
  infected "$tree/Games/tools.exe/inner.exe" 12500
  infected "$tree/Games/locked/deep.exe"
fi

(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
  echo "$(stat -c %s "$f") $(sha256sum <"$f" | cut -d' ' -f1) $f"
done) >"$img.files"

case $kind in
  fat32 | large) truncate -s 64M "$img"; mkfs.vfat -F 32 -n FLASH -i 1234ABCD "$img" >/dev/null ;;
  fat16) truncate -s 24M "$img"; mkfs.vfat -F 16 -n FLASH -i 1234ABCD "$img" >/dev/null ;;
  exfat)
    truncate -s 24M "$img"
    mkfs.exfat -L FLASH "$img" >/dev/null
    tar -C "$tree" -cf "$tar" .
    exit 0
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

mcopy -s -i "$img" "$tree"/* ::/
[ "$kind" = large ] && exit 0
# attr BITS PATH...: mattrib's flags (+h +s +r) on each path.
attr() {
  local flags=$1
  shift
  local p
  for p in "$@"; do
    # shellcheck disable=SC2086
    mattrib -i "$img" $flags "::/$p"
  done
}
attr '+h +s +r' autorun.inf recycle.exe RECYCLER RECYCLER/S-1-5-21/worm.exe
attr '+h +s +r' Documents 'System Volume Information/tracking.log' FOUND.000/FILE0000.CHK
attr '+h +s +r' Games/a/b/c/evil.exe
attr '+h' napulj Documents/report.doc notes.txt Boot Music.lnk '~$Report.docx' FOUND.000 FOUND.TXT
attr '+h +s' desktop.ini 'System Volume Information' PAGEFILE.SYS
attr '+r' napulj/x.bin photo.jpg Games/locked
