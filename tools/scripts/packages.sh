# The Debian packages that the build, the tests and the program need; sourced by ./test and ./run.
TARVALIS_PACKAGES=(
  cmake make g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev librsvg2-bin
  libgif-dev
  attr ntfs-3g fuse3
  xvfb xauth
  # Real key input through the X server to a window that a window manager has focused.
  xdotool openbox x11-utils
  # A headless Wayland compositor, with XWayland, and Qt's Wayland platform (qt.wayland).
  weston xwayland qt6-wayland
  # The desktop tests ask the X server itself where the window manager put a window.
  libxcb1-dev
  fonts-crosextra-carlito dosfstools
  libblkid-dev e2fsprogs
  # The machine tests: Debian's kernel under QEMU with an emulated USB stick (tools/vm).
  qemu-system-x86 busybox-static cpio kmod mtools exfatprogs
  groff-base man-db
  # An independent reader of shortcuts (libyal's liblnk) that the shortcut reader's tests agree with.
  python3-liblnk
  # The JSON Schema check of every document the command-line tests produce.
  python3-jsonschema
  # What a screen reader hears (qt.atspi): a private session bus, the accessibility bus and
  # registry, and libatspi for Python, the library Orca listens through.
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
)

# What the Windows build and its tests under Wine need besides.
TARVALIS_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix
  wine wine64
  imagemagick
  # Wine's own Tahoma, the face the default GUI font maps to; without it a wider one stands in
  # and the captions no longer fit their controls as they do on Windows.
  fonts-wine
  zip unzip
)

# What the package tests check the Debian package with.
TARVALIS_PACKAGING_PACKAGES=(
  dpkg-dev lintian desktop-file-utils appstream man-db file
  # The sources of the Russian locale, which the manual page tests build with localedef.
  locales
)

# Installs what is missing when running as root; otherwise prints the one command and fails.
tarvalis_install_packages() {
  local missing=() p
  for p in "${TARVALIS_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:"
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}
