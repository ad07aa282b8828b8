# Sourced by the scripts that run tests once more as a normal user, as desktop users run the
# program. As root they drop to the uid and gid of nobody; run as any other user, the ordinary
# run already is a normal user's, so they exit 77, which CTest counts as skipped.
uid=65534

if [ "$(id -u)" -ne 0 ]; then
  echo "already a normal user (uid $(id -u)): the ordinary run covers it"
  exit 77
fi
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is missing"; exit 1; }

as_user() { setpriv --reuid=$uid --regid=$uid --clear-groups "$@"; }

# Makes each path readable by that user. A build under a folder it cannot search (root's home)
# gets search permission, not listing, on the folders on the way.
make_reachable() {
  local path dir
  for path in "$@"; do
    as_user test -r "$path" && continue
    dir=$(dirname "$path")
    while [ "$dir" != / ]; do
      if ! as_user test -x "$dir"; then
        echo "granting search permission on $dir to the normal-user run"
        chmod o+x "$dir"
      fi
      dir=$(dirname "$dir")
    done
    as_user test -r "$path" || { echo "cannot make $path readable by uid $uid"; exit 1; }
  done
}
