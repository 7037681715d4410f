#!/usr/bin/env bash
# Builds the Debian package, which lintian must find nothing to say about,
# and installs it with apt, without recommended
# packages, into a fresh root of the Debian release this machine runs
# (debootstrap minbase), so the package has to bring in everything it needs
# by itself. Starts the installed program there on an X server of the host,
# draws a stroke through that server, and purges the package again: nothing
# it installed may be left.
#
#   package_test.sh BUILD_DIR CPACK SMOKE_SCRIPT
#
# Needs root (debootstrap, chroot, mounts) and the Debian mirrors: skipped
# without root outside CI, a failure under CI=true. The bootstrapped base
# root and the downloaded packages are cached in /var/cache/vorlix-tests,
# apart for each release, the root keyed by this machine's id.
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

# The part that mounts runs in a mount and PID namespace of its own, so its
# mounts and processes end with it whatever happens.
inside() {
  local work=$1 root=$1/root archives=$2 deb=$3 smoke=$4
  # Global: the exit trap reads it after this function has returned.
  mounted=()
  unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
  }
  trap unmount_all EXIT
  bind() {
    mkdir -p "$2"
    mount --bind "$1" "$2"
    mounted+=("$2")
  }
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  bind /dev "$root/dev"
  bind /dev/pts "$root/dev/pts"
  mkdir -p -m 1777 /tmp/.X11-unix
  bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  bind "$archives" "$root/var/cache/apt/archives"

  local in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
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
    -- chroot "$root" /bin/sh -c \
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

# Mounts die with their namespace; never delete through one that did not.
remove_unmounted() {
  if grep -q " $1/" /proc/self/mountinfo; then
    echo "still mounted under $1; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}
# Roots of runs that were killed outright, when no exit trap ran.
for stale in $(find /var/tmp -maxdepth 1 -name 'vorlix-package.*' -mmin +1440); do
  remove_unmounted "$stale" || true
done
work=$(mktemp -d /var/tmp/vorlix-package.XXXXXX)
trap 'remove_unmounted "$work" || exit 1' EXIT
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

# The base root: debootstrapped once per machine and week, then unpacked.
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
  awk -v suite="$suite" '$2 == suite { print $1; exit }')
[[ -n $mirror ]] || cannot_run "no apt source for $suite on this machine"
archives=$cache/archives-$suite
mkdir -p "$archives"
machine=$(cat /etc/machine-id 2>/dev/null || true)
[[ -n $machine ]] || cannot_run "no /etc/machine-id to key the cache by"
key=$(printf '%s\n' "$machine" "$suite" "$arch" "$mirror" "$(dpkg-query -W -f='${Version}' debootstrap)" |
  sha256sum | cut -c1-16)
base=$cache/$suite-minbase-$arch-$key.tar.zst
root=$work/root
mkdir "$root"
t=$(milliseconds)
exec 9>"$cache/.lock"
flock 9
find "$cache" -maxdepth 1 -name "$suite-minbase-*.tar.zst" \( -mtime +6 -o ! -name "$(basename "$base")" \) -delete
if [[ -f $base ]]; then
  zstd -dcq "$base" | tar --numeric-owner -xpf - -C "$root"
  phase "base root unpacked from cache" "$t"
else
  # In a mount namespace of its own: what it mounts in the root goes with it.
  unshare --mount --propagation private debootstrap --variant=minbase "$suite" "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 ||
    { tail -30 "$work/debootstrap.log"; exit 1; }
  tar --numeric-owner -cpf - -C "$root" . | zstd -q -T2 -3 >"$base.new"
  mv "$base.new" "$base"
  phase "base root bootstrapped and cached" "$t"
fi
flock -u 9

# The host's apt sources, the keyrings they name, and its download settings
# (proxies, how old a Release file may be).
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list* "$root/etc/apt/" 2>/dev/null || true
for keyring in $(grep -rhoE 'Signed-By: *[^ ]+|signed-by=[^] ]+' /etc/apt/sources.list* 2>/dev/null |
  sed -E 's/Signed-By: *|signed-by=//'); do
  if [[ -f $keyring && ! -e $root$keyring ]]; then install -D -m 644 "$keyring" "$root$keyring"; fi
done
apt-config dump Acquire | grep -E '^Acquire::(Check-Valid-Until|Check-Date|[A-Za-z]+::Proxy)[ :]' \
  >"$root/etc/apt/apt.conf.d/00host-acquire" || true
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No services start in the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

unshare --mount --pid --fork --propagation private --kill-child \
  "$0" --inside "$work" "$archives" "$deb" "$smoke"
phase "whole test" "$started"
