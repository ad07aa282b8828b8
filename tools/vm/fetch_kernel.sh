#!/usr/bin/env bash
# Fetches Debian's own kernel package (linux-image-amd64's current dependency) without
# installing it, unpacks it and makes its modules.dep:
#   tools/vm/fetch_kernel.sh CACHE
# CACHE keeps the package and the unpacked tree, so that the next run downloads nothing.
# Prints the kernel folder (CACHE/kernel-VERSION). Exit 77 (skip) when there is no network
# and nothing cached.
set -euo pipefail
cache=$1
mkdir -p "$cache"
cd "$cache"

kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ] && ! ls -d kernel-* >/dev/null 2>&1; then
  # A machine whose package lists were cleared (as container images do).
  apt-get update -q >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  # No package lists: use what an earlier run left here.
  package=$(ls -d kernel-* 2>/dev/null | sed 's/^kernel-/linux-image-/' | sort -V | tail -n 1)
fi
if [ -z "$package" ]; then
  echo "no kernel package known (apt-get update has not run) and none cached in $cache" >&2
  exit 77
fi
version=${package#linux-image-}
tree=kernel-$version
if [ ! -f "$tree/.complete" ]; then
  if ! ls "${package}"_*.deb >/dev/null 2>&1; then
    if ! apt-get download -q "$package" >/dev/null 2>download.log; then
      echo "cannot download $package and none cached in $cache:" >&2
      cat download.log >&2
      exit 77
    fi
  fi
  rm -rf "$tree.tmp"
  mkdir "$tree.tmp"
  dpkg-deb -x "${package}"_*.deb "$tree.tmp"
  # The package carries no modules.dep; depmod makes it in the unpacked tree.
  depmod -b "$tree.tmp" "$version"
  cp "$tree.tmp/boot/vmlinuz-$version" "$tree.tmp/vmlinuz"
  ln -sfn "lib/modules/$version" "$tree.tmp/modules"
  echo "$version" >"$tree.tmp/version"
  touch "$tree.tmp/.complete"
  rm -rf "$tree"
  mv "$tree.tmp" "$tree"
fi
echo "$cache/$tree"
