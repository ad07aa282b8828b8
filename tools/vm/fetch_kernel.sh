#!/usr/bin/env bash
# Fetches Debian's own kernel package (linux-image-amd64's current dependency) without
# installing it, unpacks it and makes its modules.dep:
#   tools/vm/fetch_kernel.sh CACHE
# CACHE/kernel-VERSION keeps what the test machine boots with (vmlinuz, the modules it loads
# and their order), so that the next run downloads nothing; the folder's path is printed.
# Exit 77 (skip) when there is no network and nothing cached.
set -euo pipefail
cache=$1
mkdir -p "$cache"
cd "$cache"

newest_cached() {
  { ls -d kernel-*/.complete 2>/dev/null || true; } | sed 's|/.complete$||' | sort -V | tail -n 1
}
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ] && [ -z "$(newest_cached)" ]; then
  # A machine whose package lists were cleared (as container images do).
  apt-get update -q >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  # No package lists: use what an earlier run left here.
  package=$(newest_cached | sed 's/^kernel-/linux-image-/')
fi
if [ -z "$package" ]; then
  echo "no kernel package known (apt-get update has not run) and none cached in $cache" >&2
  exit 77
fi
version=${package#linux-image-}
tree=kernel-$version
# The modules a USB stick with FAT or exFAT needs; with their dependencies, in load order.
modules="xhci_pci usb_storage sd_mod vfat exfat nls_cp437 nls_iso8859-1 nls_utf8 nls_ascii"
if [ ! -f "$tree/.complete" ]; then
  deb=$(ls "${package}"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    if ! apt-get download -q "$package" >/dev/null 2>download.log; then
      # Offline with a newer kernel listed: an older one cached serves as well.
      older=$(newest_cached)
      if [ -n "$older" ]; then
        echo "$cache/$older"
        exit 0
      fi
      echo "cannot download $package and none cached in $cache:" >&2
      cat download.log >&2
      exit 77
    fi
    deb=$(ls "${package}"_*.deb | head -n 1)
  fi
  rm -rf unpacked "$tree.tmp"
  mkdir unpacked "$tree.tmp" "$tree.tmp/modules"
  dpkg-deb -x "$deb" unpacked
  # The package carries no modules.dep; depmod makes it in the unpacked tree.
  depmod -b unpacked "$version"
  for m in $modules; do
    modprobe -d unpacked -S "$version" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
  done | awk '!seen[$0]++' | while read -r ko; do
    cp "$ko" "$tree.tmp/modules/"
    basename "$ko" >>"$tree.tmp/modules.order"
  done
  cp "unpacked/boot/vmlinuz-$version" "$tree.tmp/vmlinuz"
  echo "$version" >"$tree.tmp/version"
  touch "$tree.tmp/.complete"
  # Only what the machine boots with is kept: a few megabytes instead of the whole package.
  rm -rf unpacked "$deb" "$tree"
  mv "$tree.tmp" "$tree"
fi
echo "$cache/$tree"
