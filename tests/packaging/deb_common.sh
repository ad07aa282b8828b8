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

# Builds the Russian UTF-8 locale into the scratch folder (a fresh machine has it in the locales
# package's sources, seldom generated), for programs started with LOCPATH=$scratch/locale.
make_russian_locale() {
  need localedef libc-bin
  [ -f /usr/share/i18n/locales/ru_RU ] || { echo "FAIL: no locale sources: apt-get install locales"; exit 1; }
  mkdir -p "$scratch/locale"
  localedef -i ru_RU -f UTF-8 "$scratch/locale/ru_RU.UTF-8" ||
    { echo "FAIL: localedef ru_RU.UTF-8"; exit 1; }
}
