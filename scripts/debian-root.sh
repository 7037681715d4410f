#!/usr/bin/env bash
# Runs a command in a fresh root of a Debian release (debootstrap minbase).
# The one way the project makes such roots: CI's pass on Debian 13
# (.ci/in-fresh-debian) and the package test (tests/package/) both use it.
#
#   scripts/debian-root.sh [OPTION...] RELEASE COMMAND [ARG...]
#
# The root has what a Debian machine of that release has beyond the bare
# base: apt sources with its updates and security archive, a machine id of
# its own, a name server, and no services that start (policy-rc.d); this
# machine's download settings (proxies, how old a Release file may be)
# carry over. /proc, /sys, /dev, /dev/pts and a /dev/shm of its own are
# mounted, and the root is bound onto itself, so that / is a mount point
# inside. COMMAND runs in it as root from /, with a clean environment: PATH,
# HOME, LANG, DEBIAN_FRONTEND and what --env gives.
#
#   --tree DIR        copies DIR's committed tree (git archive HEAD) to
#                     /work/vorlix, and DIR/../shared to /work/shared when
#                     it exists; COMMAND starts in /work/vorlix
#   --bind PATH       binds this machine's PATH at the same place inside;
#   --bind FROM:TO    or FROM at TO (both may be given more than once)
#   --x11             binds the X servers' sockets (/tmp/.X11-unix), so that
#                     a program inside shows on a server of this machine
#                     (with --env DISPLAY=...)
#   --env NAME=VALUE  sets NAME inside
#   --host-sources    takes this machine's apt sources and the keyrings they
#                     name, so that the root installs the very versions this
#                     machine has; RELEASE must be this machine's release.
#                     Otherwise sources for RELEASE are written, on this
#                     machine's Debian mirror.
#   --clean-stale     only deletes what killed runs left (see clean_stale)
#                     and exits
#   --outside         runs COMMAND on this machine instead, beside the
#                     mounted root, with DEBIAN_ROOT set to the root's path
#                     and DEBIAN_ROOT_ENTER to a command that runs its
#                     arguments inside as above
#
# Every mount and process of the run ends with a mount and PID namespace of
# its own, whatever happens, and the root is deleted after. Only the
# bootstrapped base is cached, in /var/cache/vorlix-tests/roots/, keyed by
# release, architecture and mirror and renewed weekly; everything else the
# command installs comes anew each time. It works inside such a root too.
# Needs root, debootstrap, zstd and the Debian mirrors.
set -euo pipefail

cache=/var/cache/vorlix-tests
me=$(realpath "$0")

milliseconds() { echo $(($(date +%s%N) / 1000000)); }
phase() {
  local s=$((($(milliseconds) - $2) / 1000))
  printf '[%s] %-44s %3d min %02d s\n' "$release" "$1" $((s / 60)) $((s % 60))
}

# Mounts die with their namespace; never delete through one that did not.
remove_unmounted() {
  if grep -q " $1/" /proc/self/mountinfo; then
    echo "still mounted under $1; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# Roots of runs that were killed outright, when no exit trap ran, a day
# on. A run that long may still be going in a mount namespace of its own,
# where its mounts are not seen from here: a root that any process's
# namespace still mounts something in stays.
clean_stale() {
  local stale
  for stale in $(find /var/tmp -maxdepth 1 -name 'vorlix-root.*' -mmin +1440); do
    if grep -qsF " $stale/" /proc/[0-9]*/mountinfo; then
      echo "$stale still mounted in another namespace; left in place" >&2
      continue
    fi
    remove_unmounted "$stale" || true
  done
}

# In the namespace: mount, run, unmount in reverse order (the trap), even
# though the namespace's end would drop the mounts anyway.
in_namespace() {
  local work=$1 outside=$2
  shift 2
  local root=$work/root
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
  bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  local from to
  for from in /dev /dev/pts /sys; do bind "$from" "$root$from"; done
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  mounted+=("$root/dev/shm")
  while IFS=$'\t' read -r from to; do
    bind "$from" "$root$to"
  done <"$work/binds"

  if ((outside)); then
    DEBIAN_ROOT=$root DEBIAN_ROOT_ENTER=$work/enter "$@"
  else
    "$work/enter" /bin/sh -c 'cd "$0" && exec "$@"' "$(cat "$work/start-in")" "$@"
  fi
}

if [[ ${1:-} == --in-namespace ]]; then
  shift
  in_namespace "$@"
  exit
fi

if [[ ${1:-} == --clean-stale ]]; then
  [[ $(id -u) -eq 0 ]] || { echo "${0##*/}: needs root" >&2; exit 1; }
  clean_stale
  exit
fi

tree="" host_sources=0 outside=0 binds=() envs=()
while [[ ${1:-} == --* ]]; do
  case $1 in
    --tree) tree=$(cd "$2" && pwd); shift 2 ;;
    --bind) binds+=("$2"); shift 2 ;;
    --x11) binds+=(/tmp/.X11-unix); shift ;;
    --env) envs+=("$2"); shift 2 ;;
    --host-sources) host_sources=1; shift ;;
    --outside) outside=1; shift ;;
    *) echo "${0##*/}: unknown option $1" >&2; exit 2 ;;
  esac
done
(($# >= 2)) || { echo "usage: ${0##*/} [OPTION...] RELEASE COMMAND [ARG...]" >&2; exit 2; }
release=$1
shift

[[ $(id -u) -eq 0 ]] || { echo "${0##*/}: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
for tool in debootstrap unshare chroot flock zstd; do
  command -v "$tool" >/dev/null || { echo "${0##*/}: needs $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

# This machine's Debian mirror for the release (or for its own release),
# and its security archive.
host_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
repo_of() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v release="$1" '$2 == release { print $1; exit }'
}
mirror=${VORLIX_DEBIAN_MIRROR:-$(repo_of "$release")}
mirror=${mirror:-$(repo_of "$host_release")}
mirror=${mirror:-http://deb.debian.org/debian/}
security=$(repo_of "$host_release-security")
arch=$(dpkg --print-architecture)
if ((host_sources)) && [[ $release != "$host_release" ]]; then
  echo "${0##*/}: --host-sources needs the release this machine runs ($host_release), not $release" >&2
  exit 2
fi

clean_stale
work=$(mktemp -d /var/tmp/vorlix-root.XXXXXX)
trap 'remove_unmounted "$work" || exit 1' EXIT
root=$work/root
mkdir "$root"

t=$(milliseconds)
mkdir -p "$cache/roots"
key=$(printf '%s\n' "$release" "$arch" "$mirror" | sha256sum | cut -c1-16)
base=$cache/roots/$release-minbase-$arch-$key.tar.zst
exec 9>"$cache/roots/.lock"
flock 9
find "$cache/roots" -maxdepth 1 -name '*-minbase-*.tar.zst' -mtime +6 -delete
if [[ -f $base ]]; then
  zstd -dcq "$base" | tar --numeric-owner -xpf - -C "$root"
  phase "base root unpacked from cache" "$t"
else
  # In a mount namespace of its own: what it mounts in the root goes with it.
  unshare --mount --propagation private debootstrap --variant=minbase "$release" "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 ||
    { tail -30 "$work/debootstrap.log"; exit 1; }
  tar --numeric-owner -cpf - -C "$root" . | zstd -q -T2 -3 >"$base.new"
  mv "$base.new" "$base"
  phase "base root bootstrapped and cached" "$t"
fi
exec 9>&-

rm -f "$root/etc/apt/sources.list"
if ((host_sources)); then
  cp -a /etc/apt/sources.list* "$root/etc/apt/" 2>/dev/null || true
  for keyring in $(grep -rhoE 'Signed-By: *[^ ]+|signed-by=[^] ]+' /etc/apt/sources.list* 2>/dev/null |
    sed -E 's/Signed-By: *|signed-by=//'); do
    if [[ -f $keyring && ! -e $root$keyring ]]; then install -D -m 644 "$keyring" "$root$keyring"; fi
  done
else
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$mirror" "$release" "$release"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [[ -n $security ]]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$security" "$release"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } >"$root/etc/apt/sources.list.d/debian.sources"
fi
apt-config dump Acquire | grep -E '^Acquire::(Check-Valid-Until|Check-Date|[A-Za-z]+::Proxy)[ :]' \
  >"$root/etc/apt/apt.conf.d/00host-acquire" || true
cp /etc/resolv.conf "$root/etc/resolv.conf"
od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$root/etc/machine-id"
echo >>"$root/etc/machine-id"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

start_in=/
if [[ -n $tree ]]; then
  mkdir -p "$root/work/vorlix"
  git -C "$tree" archive HEAD | tar -xf - -C "$root/work/vorlix"
  if [[ -d $tree/../shared ]]; then cp -a "$tree/../shared" "$root/work/shared"; fi
  start_in=/work/vorlix
fi
echo "$start_in" >"$work/start-in"

for b in ${binds[@]+"${binds[@]}"}; do
  from=${b%%:*}
  to=${b#*:}
  [[ $b == *:* ]] || to=$from
  [[ $from == /tmp/.X11-unix ]] && mkdir -p -m 1777 "$from"
  [[ -d $from ]] || { echo "${0##*/}: no folder $from to bind" >&2; exit 2; }
  printf '%s\t%s\n' "$from" "$to"
done >"$work/binds"

{
  echo '#!/usr/bin/env bash'
  printf 'exec chroot %q /usr/bin/env -i' "$root"
  for e in PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive ${envs[@]+"${envs[@]}"}; do
    printf ' %q' "$e"
  done
  printf ' "$@"\n'
} >"$work/enter"
chmod 755 "$work/enter"

t=$(milliseconds)
status=0
unshare --mount --pid --fork --propagation private --kill-child \
  "$me" --in-namespace "$work" "$outside" "$@" || status=$?
label="$*"
((${#label} <= 36)) || label="${label:0:33}..."
phase "$label (exit $status)" "$t"
exit "$status"
