# Sourced by the package tests: fails with the package to install when a tool is missing, and
# unpacks the package into a scratch folder that goes when the test ends.
need() {
  local tool=$1 package=$2
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: apt-get install $package"; exit 1; }
}

unpack_deb() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$1" "$scratch/root"
}
