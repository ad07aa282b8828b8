#!/usr/bin/env bash
# Makes a folder that looks like a USB stick after an autorun worm has been at it, to show the
# program at work:
#   tools/demo_stick/make_demo_stick.sh DIR
#   TARVALIS_EXTRA_DRIVES=DIR build/linux/src/programs/linux/tarvalis
# Windows attributes go into the xattr user.DOSATTRIB in Wine's text form (0x2 hidden,
# 0x4 system, 0x1 read-only), so the folder must be on a file system with user xattrs
# (ext4, xfs, btrfs, tmpfs). Needs setfattr (Debian package attr). The label is FLASH both for
# the Linux build (.tarvalis-label) and under Wine (.windows-label, Wine's label of a folder
# mapped as a drive).
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR   (DIR is created; it must not exist or be empty)" >&2
  exit 2
fi
dir=$1
if ! command -v setfattr >/dev/null; then
  echo "$0: setfattr is missing: apt-get install attr" >&2
  exit 1
fi
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
  echo "$0: $dir is not empty; give a new folder" >&2
  exit 1
fi
mkdir -p "$dir"
cd "$dir"

attr() {  # attr BITS PATH...: the Windows attribute bits of each path
  local bits=$1
  shift
  # Quoted, or setfattr would read "0x.." as hex bytes.
  for path in "$@"; do setfattr -n user.DOSATTRIB -v "\"$bits\"" -- "$path"; done
}
text() {  # text PATH LINE...: a small text file
  local path=$1
  shift
  printf '%s\r\n' "$@" >"$path"
}
# infected PATH: an executable with the worm's mark "dungcoi" at byte 12480.
infected() {
  head -c 12480 /dev/zero | tr '\0' 'M' >"$1"
  printf 'dungcoi' >>"$1"
  head -c 513 /dev/zero >>"$1"
}

printf 'FLASH\n' >.tarvalis-label
printf 'FLASH\n' >.windows-label

# The worm's own files and folders, hidden and system.
text autorun.inf '[autorun]' 'open=RECYCLER\S-1-5-21-1482476501-1644491937-682003330-1013\svchost.exe' \
  'shell\open\command=RECYCLER\S-1-5-21-1482476501-1644491937-682003330-1013\svchost.exe' \
  'shell\explore\command=RECYCLER\S-1-5-21-1482476501-1644491937-682003330-1013\svchost.exe'
attr 0x7 autorun.inf
mkdir -p RECYCLER/S-1-5-21-1482476501-1644491937-682003330-1013
infected RECYCLER/S-1-5-21-1482476501-1644491937-682003330-1013/svchost.exe
text RECYCLER/S-1-5-21-1482476501-1644491937-682003330-1013/Desktop.ini '[.ShellClassInfo]'
attr 0x6 RECYCLER RECYCLER/S-1-5-21-1482476501-1644491937-682003330-1013
mkdir -p napulj rednuht
infected napulj/napulj.exe
text rednuht/rednuht.cfg 'mode=spread'
attr 0x6 napulj rednuht
text desktop.ini '[.ShellClassInfo]' 'IconResource=%SystemRoot%\system32\SHELL32.dll,7'
attr 0x6 desktop.ini

# Decoys that look like the user's folders, and a name beginning with ў.
infected 'Фото.lnk'
infected 'Документы.lnk'
infected 'ўФото.exe'
text 'Музыка.pif' '@echo off'

# The user's own files and folders, hidden by the worm.
mkdir -p 'Фото/Лето 2012' 'Документы/Учёба/Курсовая' 'Документы/Программы/Игры/Старые'
printf 'JPEG' >'Фото/Лето 2012/IMG_0001.jpg'
printf 'JPEG' >'Фото/Лето 2012/IMG_0002.jpg'
text 'Документы/Отчёт.docx' 'Отчёт за квартал'
text 'Документы/Учёба/Курсовая/Курсовая.doc' 'Введение'
text 'Список покупок.txt' 'хлеб' 'молоко'
text 'Пароли от почты.txt' 'не скажу'
attr 0x2 'Фото' 'Документы' 'Список покупок.txt'
attr 0x6 'Пароли от почты.txt'
# An infected executable several folders deep, and a clean one beside it.
infected 'Документы/Программы/Игры/Старые/tetris.exe'
head -c 20000 /dev/zero >'Документы/Программы/Игры/Старые/sapper.exe'

# Junk: an Office temporary file and a folder left by the disk checker.
text '~$Отчёт.docx' 'owner'
attr 0x2 '~$Отчёт.docx'
mkdir -p FOUND.000
head -c 4096 /dev/zero >FOUND.000/FILE0000.CHK
attr 0x1 FOUND.000/FILE0000.CHK

# Ordinary visible files stay as they are.
text 'Прочти меня.txt' 'Это демонстрационная флешка.'
mkdir -p Музыка
printf 'ID3' >'Музыка/песня.mp3'

echo "Demo stick made in $(pwd)."
