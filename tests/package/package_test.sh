#!/usr/bin/env bash
# Builds the Debian package, which lintian must find nothing to say about
# and which a second build elsewhere must give again byte for byte, and
# installs it with apt, without recommended packages, into a fresh root
# of the Debian release this machine runs (scripts/debian-root.sh), so the
# package has to bring in everything it needs by itself. Starts the
# installed program there on an X server of the host, draws a stroke through
# that server, and purges the package again: nothing it installed may be
# left.
#
#   package_test.sh BUILD_DIR CPACK SMOKE_SCRIPT
#
# Needs root (debootstrap, chroot, mounts) and the Debian mirrors: skipped
# without root outside CI, a failure under CI=true. The downloaded packages
# are cached in /var/cache/vorlix-tests, apart for each release, beside the
# bootstrapped roots.
set -euo pipefail

cache=/var/cache/vorlix-tests

cannot_run() {
  if [[ ${CI:-} == true ]]; then
    echo "FAILED: cannot run: $*" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }
phase() {
  local ms=$(($(milliseconds) - $2))
  printf '%-36s %4d.%d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100))
}

# Beside the mounted root that scripts/debian-root.sh made (DEBIAN_ROOT,
# DEBIAN_ROOT_ENTER).
inside() {
  local work=$1 archives=$2 deb=$3 smoke=$4 root=$DEBIAN_ROOT
  local in_root=("$DEBIAN_ROOT_ENTER")
  local t
  t=$(milliseconds)
  "${in_root[@]}" apt-get update -q >"$work/apt-update.log" 2>&1 ||
    { tail -20 "$work/apt-update.log"; return 1; }
  cp "$deb" "$root/root/"
  # One apt at a time in the shared download cache; no fsync in a root that
  # is thrown away.
  flock "$archives/.lock" "${in_root[@]}" apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-unsafe-io "/root/$(basename "$deb")" >"$work/apt-install.log" 2>&1 ||
    { tail -30 "$work/apt-install.log"; return 1; }
  phase "apt-get update, install" "$t"
  grep -E '^(Need to get|After this operation)' "$work/apt-install.log" || true

  "${in_root[@]}" dpkg -L vorlix >"$work/files"
  t=$(milliseconds)
  # The program gets the host server's DISPLAY and a clean environment. The
  # driver declines to attach without a pen, but the dynamic linker's log
  # shows which file LoadLibraryA opened.
  python3 "$smoke" --shot "$work/shot.png" --desktop-entry "$root/usr/share/applications/org.vorlix.Vorlix.desktop" \
    xvfb window+stroke -- chroot "$root" /bin/sh -c \
    'exec /usr/bin/env -i DISPLAY="$DISPLAY" HOME=/root LANG=C.UTF-8 PATH=/usr/bin:/bin \
       LD_DEBUG=files LD_DEBUG_OUTPUT=/root/ld-debug /usr/bin/vorlix'
  phase "installed program on Xvfb" "$t"
  # Kept beside the test for a look at what the installed program showed.
  cp "$work/shot.png" "$PWD/installed-vorlix.png"
  local driver
  driver=$(grep -h 'libwintab32.so.*dynamically loaded' "$root"/root/ld-debug.* | sed 's/.*file=\([^ ]*\).*/\1/' | sort -u)
  echo "driver opened: $driver"
  [[ $driver == "$(grep '/libwintab32\.so$' "$work/files")" ]] ||
    { echo "FAILED: the installed program did not open its own driver" >&2; return 1; }

  "${in_root[@]}" apt-get purge -y -q vorlix >"$work/apt-purge.log" 2>&1 ||
    { tail -20 "$work/apt-purge.log"; return 1; }
  local left=() path
  while read -r path; do
    [[ $path != /. ]] || continue
    [[ -e $root$path || -L $root$path ]] || continue
    # A folder that other packages share stays.
    if [[ -d $root$path && ! -L $root$path ]] && "${in_root[@]}" dpkg-query -S "$path" >/dev/null 2>&1; then
      continue
    fi
    left+=("$path")
  done <"$work/files"
  if ((${#left[@]})); then
    echo "FAILED: left after purge: ${left[*]}" >&2
    return 1
  fi
  if "${in_root[@]}" dpkg-query -W vorlix >/dev/null 2>&1; then
    echo "FAILED: dpkg still knows vorlix after purge" >&2
    return 1
  fi
  echo "purged: none of the $(wc -l <"$work/files") paths of the package left"
}

if [[ ${1:-} == --inside ]]; then
  shift
  inside "$@"
  exit
fi

build=$(cd "$1" && pwd)
cpack=$2
smoke=$3
[[ $(id -u) -eq 0 ]] || cannot_run "needs root for debootstrap, chroot and mounts"
# The package is built against this system's libraries: it goes into a root
# of the same release.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $suite ]] || cannot_run "no VERSION_CODENAME in /etc/os-release"
for tool in debootstrap unshare chroot flock zstd Xvfb xdotool lintian; do
  command -v "$tool" >/dev/null || cannot_run "needs $tool (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(milliseconds)

t=$(milliseconds)
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/package/vorlix_1.0.0_$arch.deb
[[ -f $deb ]] || { echo "FAILED: no $(basename "$deb") in: $(ls "$work/package")" >&2; exit 1; }
phase "package built" "$t"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

# Lintian with every tag it knows, the informational and pedantic ones too,
# has nothing to say. (As root it warns about that on stderr, which is not a
# tag.)
t=$(milliseconds)
status=0
lintian -I --pedantic "$deb" >"$work/lintian.log" 2>"$work/lintian.err" || status=$?
phase "lintian -I --pedantic" "$t"
if ((status != 0)) || [[ -s $work/lintian.log ]]; then
  echo "FAILED: lintian -I --pedantic (exit $status) on the package:" >&2
  cat "$work/lintian.log" "$work/lintian.err" >&2
  exit 1
fi
echo "lintian -I --pedantic: no tag"

# The same commit packs into the same bytes: the program alone built again
# in another, deeper folder, with another umask, locale and time zone, and
# packed, gives the very same package.
t=$(milliseconds)
source=$(cd "$(dirname "$0")/../.." && pwd)
second=$work/second/build/of/vorlix
locale=C.UTF-8
[[ ${LC_ALL:-${LANG:-}} != C.UTF-8 ]] || locale=C
if ! (umask 0077
      export LC_ALL=$locale LANG=$locale TZ=Pacific/Kiritimati
      cmake -S "$source" -B "$second" -G Ninja -DVORLIX_BUILD_TESTS=OFF &&
        cmake --build "$second" --parallel 2 --target package) >"$work/second.log" 2>&1; then
  tail -30 "$work/second.log"
  echo "FAILED: the second build of the package" >&2
  exit 1
fi
phase "second build, umask 0077, $locale" "$t"
"$source/scripts/compare-debs.sh" "$deb" "$second/$(basename "$deb")" ||
  { echo "FAILED: two builds of one commit give different packages" >&2; exit 1; }

# A fresh root with this machine's apt sources, so that it has the versions
# the package was built against; the downloaded packages are kept for the
# next run.
[[ -n $(apt-get indextargets --format '$(RELEASE)' 'Identifier: Packages' | grep -xF "$suite") ]] ||
  cannot_run "no apt source for $suite on this machine"
archives=$cache/archives-$suite
mkdir -p "$archives"
"$(dirname "$0")/../../scripts/debian-root.sh" --host-sources --x11 --bind "$archives:/var/cache/apt/archives" \
  --outside "$suite" "$0" --inside "$work" "$archives" "$deb" "$smoke"
phase "whole test" "$started"
