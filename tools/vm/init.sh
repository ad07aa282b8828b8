#!/bin/busybox sh
# /init of the test machine. The kernel command line chooses the case:
#   tv.case=clean   mount the stick as a desktop does, clean it as the user, list what is left
#   tv.case=unplug  the same on a large stick; the host unplugs it while the sweep runs
#   tv.case=plug    watch the drive list as a stick is plugged in, then mounted
#   tv.fs=vfat|exfat
#   tv.part=1       the volume is in the stick's first partition, not on the whole disk
# Every line for the host starts with "TV " or comes from the payload; the machine powers off
# at the end whatever happens.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
for ko in $(cat /modules.order); do insmod "$ko" 2>/dev/null; done

case=clean fs=vfat part=
for word in $(cat /proc/cmdline); do
  case $word in
    tv.case=*) case=${word#tv.case=} ;;
    tv.fs=*) fs=${word#tv.fs=} ;;
    tv.part=*) part=${word#tv.part=} ;;
  esac
done
volume=/dev/sda$part
up() { cut -d' ' -f1 /proc/uptime; }
echo "TV BOOTED $(up)"

finish() {
  echo "TV DONE $(up)"
  sync
  poweroff -f
}
trap finish EXIT

wait_stick() {  # up to 120 s for the USB stick's volume; the host gives the machine 150
  i=0
  while [ ! -b $volume ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
  [ -b $volume ] || { echo "TV NO DISK"; exit 1; }
  echo "TV DISK removable=$(cat /sys/block/sda/removable) $(up)"
}
# As udisks mounts a stick for the desktop's user.
point=/media/user/FLASH
mount_stick() {
  mkdir -p $point
  if [ "$fs" = exfat ]; then
    mount -t exfat -o uid=1000,gid=1000,iocharset=utf8,errors=remount-ro $volume $point
  else
    mount -t vfat -o uid=1000,gid=1000,shortname=mixed,utf8,showexec,flush $volume $point
  fi || { echo "TV MOUNT FAILED"; exit 1; }
  echo "TV MOUNTED $(up)"
}
# busybox su, as root, asks for no password; the payload then runs with uid and gid 1000 alone.
as_user() { HOME=/tmp su -s /bin/sh -c "exec $*" user; }
# What no clean may touch, where a wrong walk would reach it: beside the stick's mount (what
# climbing out of the root would find) and bound onto a folder of the stick (what entering a
# mount point would find). Worm files, an infected executable and plain files, all writable by
# the user; their sums are kept apart, in /outside.sums.
bait=$point/Games/elsewhere
infected() {
  head -c 12480 /dev/zero | tr '\0' M >"$1"
  printf dungcoi >>"$1"
}
make_outside() {
  for dir in /outside /media/user; do
    mkdir -p $dir/deep
    infected $dir/evil.exe
    infected $dir/deep/evil.exe
    echo keep >$dir/keep.txt
    printf '[autorun]\r\nopen=evil.exe\r\n' >$dir/autorun.inf
    printf 'L' >$dir/Documents.lnk
    chmod a+rwx $dir $dir/deep
    chmod a+rw $dir/*.* $dir/deep/*
  done
  find /outside /media/user/deep /media/user/*.* -type f | sort | xargs sha256sum >/outside.sums
  mkdir -p $bait
  mount -o bind /outside $bait || { echo "TV BIND FAILED"; exit 1; }
}
check_outside() {
  umount -l $bait
  rmdir $bait 2>/dev/null
  if sha256sum -c -s /outside.sums; then
    echo "TV OUTSIDE INTACT"
  else
    sha256sum -c /outside.sums 2>&1 | grep -v ': OK$' | sed 's/^/TV OUTSIDE TOUCHED /'
  fi
}
# Size, SHA-256 and path of every file under the current folder, sorted by path.
file_sums() {
  find . -type f | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
    echo "$(wc -c <"$f") $(sha256sum <"$f" | cut -d' ' -f1) $f"
  done
}

case $case in
  clean | unplug)
    wait_stick
    mount_stick
    if [ -f /layout.tar ]; then
      # exFAT: no host tool writes its files, so the layout is unpacked here.
      tar -C $point -xf /layout.tar && sync
      echo "TV UNPACKED $(up)"
    fi
    make_outside
    echo "TV RUN $(up)"
    as_user /vm_clean clean --found --office
    echo "TV RAN $(up)"
    check_outside
    if [ "$case" = clean ]; then
      echo "TV TREE BEGIN"
      (cd $point && find . | sort)
      echo "TV TREE END"
      echo "TV SUMS BEGIN"
      (cd $point && file_sums)
      echo "TV SUMS END"
      umount $point
    else
      umount -l $point 2>/dev/null
    fi
    ;;
  plug)
    mkdir -p $point
    /vm_clean watch 45 &
    watcher=$!
    wait_stick
    mount_stick
    wait $watcher
    # The same volume as the user sees it, who may not read the disk's node.
    echo "TV AS USER"
    as_user /vm_clean watch 1
    umount $point
    ;;
esac
