#!/usr/bin/env bash
# Packs the test machine's initramfs: busybox, the kernel modules that fetch_kernel.sh chose,
# the payload program with the libraries ldd lists, and tools/vm/init.sh as /init.
#   tools/vm/make_initramfs.sh KERNEL_TREE PAYLOAD OUT.gz [EXTRA_FILE...]
# Each EXTRA_FILE goes into the root of the initramfs under its own name.
set -euo pipefail
tree=$1 payload=$2 out=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

chmod 755 "$root"  # mktemp made it 0700, and the payload runs as a user
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,media,lib/modules}
cp /bin/busybox "$root/bin/busybox"
# The static busybox alone: a dynamic one would need its libraries too.
if ldd "$root/bin/busybox" >/dev/null 2>&1; then
  echo "$0: /bin/busybox is not the static one (package busybox-static)" >&2
  exit 1
fi
cp "$here/init.sh" "$root/init"
chmod 755 "$root/init"
echo 'root:x:0:0:root:/tmp:/bin/sh' >"$root/etc/passwd"
echo 'user:x:1000:1000:user:/tmp:/bin/sh' >>"$root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"

cp "$tree"/modules/*.ko "$root/lib/modules/"
sed 's|^|/lib/modules/|' "$tree/modules.order" >"$root/modules.order"

cp "$payload" "$root/vm_clean"
ldd "$payload" | awk '/=>/ { print $3 } /^\s*\/lib/ { print $1 }' | sort -u | while read -r lib; do
  [ -f "$lib" ] || continue
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done
# The loader by the path the program names, and /lib64 as the usual link.
interp=$(readelf -l "$payload" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
mkdir -p "$root$(dirname "$interp")"
cp -L "$interp" "$root$interp"

for extra in "$@"; do cp "$extra" "$root/"; done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"
