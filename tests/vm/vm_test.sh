#!/usr/bin/env bash
# One test on the QEMU machine (tools/vm): lays out the stick on the host, boots, and checks
# afterwards what the payload printed and, for FAT, every entry, attribute, size and SHA-256 of
# the image with mtools alone, independently of the program and of the guest's kernel.
#   tests/vm/vm_test.sh CASE WORK PAYLOAD
# CASE: kernel (fetch the kernel into WORK/cache), fat32, fat16, exfat, unplug, plug.
# Exit 77 (skipped) where the machine cannot run here.
set -euo pipefail
case=$1 work=$2 payload=$3
tools=$(cd "$(dirname "$0")/../../tools/vm" && pwd)
export LANG=C.UTF-8 MTOOLS_SKIP_CHECK=1

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in qemu-system-x86_64 busybox cpio depmod modprobe mcopy mattrib minfo mkfs.vfat \
  mkfs.exfat fsck.vfat fsck.exfat apt-get dpkg-deb; do
  command -v "$tool" >/dev/null ||
    skip "$tool is missing (packages qemu-system-x86 busybox-static cpio kmod mtools dosfstools exfatprogs)"
done
mkdir -p "$work"
if [ "$case" = kernel ]; then
  "$tools/fetch_kernel.sh" "$work/cache"
  exit
fi
tree=$("$tools/fetch_kernel.sh" "$work/cache") || skip "no kernel package (no network and none cached)"
dir=$work/$case
rm -rf "$dir"
mkdir -p "$dir"
log=$dir/console.log
img=$dir/stick.img

# The machine's log lines of one kind, without the prefix.
lines() { sed -n "s/^$1 //p" "$log"; }
expect_line() {  # expect_line TEXT: a whole line of the console
  grep -Fxq -- "$1" "$log" || fail "no line '$1' on the console (see $log)"
}
boot() {  # boot APPEND [run_vm arguments]
  local append=$1
  shift
  local started=$SECONDS
  "$tools/run_vm.sh" "$tree" "$dir/init.gz" "$log" "$append" "$@" || fail "the machine failed (see $log)"
  echo "machine: $((SECONDS - started)) s on the host; guest userland at $(lines 'TV BOOTED') s," \
    "done at $(lines 'TV DONE') s of its uptime"
}
# The report the payload printed at the end (LogView's text), against the expected counters.
# NOTE, when given, is a line that stands between the counters and the closing lines.
expect_log() {  # expect_log FOLDERS FILES VIRUSES JUNK [NOTE]
  mapfile -t log_lines < <(lines LOG)
  local closing="Готово! Ваши файлы возродились из пепла! :)"
  [ $(($1 + $2 + $3)) -gt 0 ] || closing="Готово! Странно... но тут всё относительно чисто! :)"
  local expected=("" ">>> $1 папок восстановлено." ">>> $2 файлов восстановлено."
    ">>> $3 вирусных элементов удалено." ">>> $4 мусорных элементов удалено.")
  [ $# -ge 5 ] && expected+=("$5")
  expected+=("" "$closing")
  [ ${#log_lines[@]} -eq $((${#expected[@]} + 1)) ] ||
    fail "LogView holds ${#log_lines[@]} lines, not $((${#expected[@]} + 1)): $(lines LOG)"
  [[ ${log_lines[0]} == "Лечение носителя запущено в "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ]] ||
    fail "first line: ${log_lines[0]}"
  local i
  for i in "${!expected[@]}"; do
    [ "${log_lines[$((i + 1))]}" = "${expected[$i]}" ] ||
      fail "LogView line $((i + 2)): '${log_lines[$((i + 1))]}', expected '${expected[$i]}'"
  done
}

# What is left of the infected layout after a clean with both options on, as the Windows build
# leaves it (tests/win32/cleaning_test.cpp): every entry of the image with its attributes as
# mattrib shows them (A archive, S system, H hidden, R read-only). Root entries the clean makes
# normal lose every bit; protected names and everything below the root keep theirs; the worm's
# entries, the decoys, the junk and the infected executables are gone.
fat_after=$(cat <<'TABLE'
	::/
H	::/Boot
	::/Documents
AH	::/Documents/report.doc
AH	::/FOUND.TXT
	::/Games
A	::/Games/SHOUT.EXE
	::/Games/a
	::/Games/a/b
	::/Games/a/b/c
A	::/Games/capitals.exe
R	::/Games/locked
A	::/Games/short.exe
	::/Games/tools.exe
	::/Music.lnk
ASH	::/PAGEFILE.SYS
SH	::/System Volume Information
ASHR	::/System Volume Information/tracking.log
	::/notes.txt
	::/photo.jpg
	::/Ўkeep.txt
TABLE
)
# The same layout on exFAT, whose entries carry no attributes: what the guest lists after the
# clean (the kernel's view; no host tool reads exFAT files).
exfat_after=$(cat <<'TABLE'
.
./Boot
./Documents
./Documents/report.doc
./FOUND.TXT
./Games
./Games/SHOUT.EXE
./Games/a
./Games/a/b
./Games/a/b/c
./Games/capitals.exe
./Games/locked
./Games/short.exe
./Games/tools.exe
./Music.lnk
./PAGEFILE.SYS
./System Volume Information
./System Volume Information/tracking.log
./notes.txt
./photo.jpg
./Ўkeep.txt
TABLE
)
# Every entry of a FAT image as "BITS<TAB>PATH", sorted.
fat_listing() {
  mattrib -i "$1" -/ ::/ |
    awk '{ at = index($0, "::/"); bits = substr($0, 1, at - 1); gsub(/ /, "", bits)
           print bits "\t" substr($0, at) }' | LC_ALL=C sort -t$'\t' -k2
}

# Size, SHA-256 and path of every file of a FAT image, copied out with mcopy, sorted by path
# (the form of make_stick.sh's IMG.files). One file at a time, so that one unreadable file
# fails alone; paths listed (lower-case) in the file SKIP are left out. mdir -a lists hidden
# files too.
fat_sums() {  # fat_sums IMG [SKIP]
  local out=$dir/files copied=0 entry path
  rm -rf "$out"
  mkdir "$out"
  while IFS= read -r entry; do
    path=${entry#::/}
    case $path in */ | '') continue ;; esac
    [ -n "${2:-}" ] && grep -Fxq -- "${path,,}" "$2" && continue
    mkdir -p "$out/$(dirname "$path")"
    mcopy -n -i "$1" "$entry" "$out/$path" >&2 || copied=1
  done < <(mdir -a -/ -b -i "$1" ::/)
  (cd "$out" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
    echo "$(stat -c %s "$f") $(sha256sum <"$f" | cut -d' ' -f1) $f"
  done)
  return $copied
}
# The lines of the layout's IMG.files for the paths read on standard input: the files a clean
# keeps must keep every byte.
kept_sums() {  # kept_sums IMG.files
  awk 'NR == FNR { keep[$0] = 1; next }
       { path = $0; sub(/^[0-9]+ [0-9a-f]+ /, "", path); if (path in keep) print }' - "$1"
}
# Each file of the found sums (on standard input) is one of the layout's, byte for byte.
all_laid_out() {  # all_laid_out IMG.files
  local extra
  extra=$(LC_ALL=C comm -13 <(LC_ALL=C sort "$1") <(LC_ALL=C sort))
  [ -z "$extra" ] || fail "files on the stick that were not laid out so (changed or new): $extra"
}

case $case in
  fat32 | fat16)
    "$tools/make_stick.sh" "$case" "$img"
    "$tools/make_initramfs.sh" "$tree" "$payload" "$dir/init.gz"
    boot "tv.case=clean tv.fs=vfat" --stick "$img"
    grep -q '^TV DISK removable=1 ' "$log" || fail "the stick is not removable in the guest"
    expect_line "END"
    # As the desktop's user, who may not read the disk's node: FAT's volume id, no label.
    expect_line "LIST Без названия - D:"
    expect_line "VOLUME D: type=2 serial=1234ABCD label="
    expect_log 1 1 13 4
    expect_line "TV OUTSIDE INTACT"
    fsck.vfat -n "$img" >"$dir/fsck.txt" 2>&1 || fail "fsck.vfat finds the image damaged: $(cat "$dir/fsck.txt")"
    diff -u <(printf '%s\n' "$fat_after" | LC_ALL=C sort -t$'\t' -k2) <(fat_listing "$img") ||
      fail "the image after the clean differs from the table (- expected, + found)"
    diff -u <(printf '%s\n' "$fat_after" | cut -f2 | sed 's|^::/||' | kept_sums "$img.files") \
      <(fat_sums "$img" || echo "mcopy failed") ||
      fail "the files left differ in size or content (- expected, + found)"
    ;;
  exfat)
    "$tools/make_stick.sh" exfat "$img" "$dir/layout.tar"
    "$tools/make_initramfs.sh" "$tree" "$payload" "$dir/init.gz" "$dir/layout.tar"
    boot "tv.case=clean tv.fs=exfat" --stick "$img"
    expect_line "END"
    grep -q '^TV UNPACKED ' "$log" || fail "the layout was not unpacked onto the stick"
    grep -q '^VOLUME D: type=2 serial=[0-9A-F]\{8\} label=$' "$log" || fail "no volume D: listed"
    # Nothing was hidden (exFAT's attributes cannot be set from Linux), the rest as on FAT.
    expect_log 0 0 13 4 \
      "Файловая система этого носителя не даёт Linux менять атрибуты файлов: скрытые файлы могут остаться скрытыми в Windows."
    expect_line "TV OUTSIDE INTACT"
    diff -u <(printf '%s\n' "$exfat_after") \
      <(sed -n '/^TV TREE BEGIN$/,/^TV TREE END$/p' "$log" | sed '1d;$d' | LC_ALL=C sort) ||
      fail "the stick after the clean differs from the table (- expected, + found)"
    # Sizes and sums as the guest reads them (no host tool reads exFAT files).
    diff -u <(printf '%s\n' "$exfat_after" | sed 's|^\./||' | kept_sums "$img.files") \
      <(sed -n '/^TV SUMS BEGIN$/,/^TV SUMS END$/p' "$log" | sed '1d;$d') ||
      fail "the files left differ in size or content (- expected, + found)"
    fsck.exfat -n "$img" >"$dir/fsck.txt" 2>&1 || fail "fsck.exfat finds the image damaged: $(cat "$dir/fsck.txt")"
    ;;
  unplug)
    "$tools/make_stick.sh" large "$img"
    "$tools/make_initramfs.sh" "$tree" "$payload" "$dir/init.gz"
    # The sweep is under way once it has reported its tenth deletion.
    boot "tv.case=unplug tv.fs=vfat" --stick "$img" --when '^REPORT 0 0 [1-9][0-9]+ 0$' 'device_del stick0'
    expect_line "END"
    mapfile -t log_lines < <(lines LOG)
    [ ${#log_lines[@]} -eq 8 ] || fail "the run did not end with its report and closing line: $(lines LOG)"
    viruses=$(printf '%s\n' "${log_lines[4]}" | awk '{ print $2 }')
    echo "deleted before the stick went: $viruses of 800"
    [ "$viruses" -lt 800 ] || fail "the sweep ended before the stick was unplugged"
    [[ ${log_lines[7]} == "Готово! "* ]] || fail "closing line: ${log_lines[7]}"
    expect_line "TV OUTSIDE INTACT"
    # What the sweep never deletes is still on the stick.
    mtype -i "$img" ::/Фото/keep.txt | grep -q 'my photo' || fail "Фото/keep.txt is gone"
    # A stick pulled out leaves its dirty bit set (also in the boot sector's byte 65, which the
    # backup then lacks), a stale free-cluster count, and the executable being deleted at that
    # moment may be half gone (its clusters freed, its entry not): fsck.vfat may say only that.
    fsck.vfat -n "$img" >"$dir/fsck.txt" 2>&1 || true
    grep -q ' files, ' "$dir/fsck.txt" || fail "fsck.vfat did not check the image: $(cat "$dir/fsck.txt")"
    damage=$(grep -Ev '^(fsck\.fat [0-9.]+ \(.*\)|There are differences between boot sector and its backup\.|This is mostly harmless\. Differences: \(offset:original/backup\)|  65:01/00|  Not automatically fixing this\.|Dirty bit is set\. Fs was not properly unmounted and some data may be corrupt\.| Automatically removing dirty bit\.|Free cluster summary wrong \([0-9]+ vs\. really [0-9]+\)|  Auto-correcting\.|FATs differ but appear to be intact\.|  Using first FAT\.|/Games/G[0-9]+/F[0-9]+\.EXE|  Contains a free cluster \([0-9]+\)\. Assuming EOF\.|  File size is 12488 bytes, cluster chain length is [0-9]+ bytes\.|  Truncating file to [0-9]+ bytes\.|Leaving filesystem unchanged\.|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters|)$' "$dir/fsck.txt" || true)
    [ -z "$damage" ] || fail "fsck.vfat finds the image damaged: $damage"
    half=$(grep -E '^/Games/' "$dir/fsck.txt" | sort -u | tr 'A-Z' 'a-z' | sed 's|^/||' || true)
    [ -z "$half" ] || echo "half deleted when the stick went: $half"
    # Whatever else the sweep had not reached is whole, and no file went uncounted. A deletion
    # counted in the last moment may still be on the image: its unlink succeeded, but the
    # kernel's write of the folder was lost with the stick.
    printf '%s\n' "$half" >"$dir/half.txt"
    fat_sums "$img" "$dir/half.txt" >"$dir/left.txt" || fail "mcopy could not copy every file out"
    all_laid_out "$img.files" <"$dir/left.txt"
    left=$(($(wc -l <"$dir/left.txt") + $(printf '%s' "$half" | grep -c . || true)))
    echo "files left on the stick: $left (1 + 800 - $viruses = $((801 - viruses)))"
    [ "$left" -ge $((801 - viruses)) ] ||
      fail "$left files left on the stick after $viruses of 800 deletions"
    ;;
  plug)
    # Partitioned, as sticks are sold: the volume is sda1, its removable flag that of sda.
    "$tools/make_stick.sh" mbr "$img"
    "$tools/make_initramfs.sh" "$tree" "$payload" "$dir/init.gz"
    boot "tv.case=plug tv.fs=vfat tv.part=1" \
      --when '^WATCHING$' "drive_add 0 if=none,id=d1,file=$img,format=raw" \
      --when '^WATCHING$' 'device_add usb-storage,id=stick1,drive=d1,removable=on'
    expect_line "END"
    # The label and serial as mtools reads them on the host.
    serial=$(minfo -i "$img@@1M" | sed -n 's/^serial number: //p')
    label=$(minfo -i "$img@@1M" | sed -n 's/^disk label="\(.*\)"$/\1/p' | sed 's/ *$//')
    [ "$serial" = 1234ABCD ] && [ "$label" = FLASH ] || fail "minfo reads '$label' $serial"
    # Root reads the node: label and serial from the volume itself; the arrival lists it.
    sed -n '/^WATCHING$/,/^END$/p' "$log" | grep -q '^MESSAGE 32768$' || fail "no arrival"
    expect_line "LIST $label - D:"
    expect_line "VOLUME D: type=2 serial=$serial label=$label"
    # The user: the serial through the mount, and the entry without a label.
    sed -n '/^TV AS USER$/,$p' "$log" | grep -Fxq "VOLUME D: type=2 serial=$serial label=" ||
      fail "the user does not see D: with serial $serial"
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASSED: $case"
