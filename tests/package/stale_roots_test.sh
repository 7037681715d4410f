#!/usr/bin/env bash
# scripts/debian-root.sh --clean-stale deletes a root that a killed run left
# a day ago, and keeps one of the same age that a run in another mount
# namespace still has something mounted in. Needs root (mounts, unshare):
# skipped without, a failure under CI=true.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
  [[ ${CI:-} == true ]] && { echo "FAILED: cannot run: needs root" >&2; exit 1; }
  echo "SKIPPED: needs root for mounts in a namespace of its own"
  exit 77
fi
script=$(dirname "$0")/../../scripts/debian-root.sh
left=$(mktemp -d /var/tmp/vorlix-root.XXXXXX)
busy=$(mktemp -d /var/tmp/vorlix-root.XXXXXX)
holder=
cleanup() {
  [[ -z $holder ]] || kill "$holder" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf --one-file-system "$left" "$busy"
}
trap cleanup EXIT
mkdir "$left/root" "$busy/root"
# The busy one's run: its root mounted in a namespace that this one does
# not see.
unshare --mount --propagation private sh -c 'mount -t tmpfs run "$0/root" && exec sleep 120' "$busy" &
holder=$!
for _ in $(seq 100); do
  grep -qsF " $busy/root " "/proc/$holder/mountinfo" && break
  sleep 0.05
done
grep -qsF " $busy/root " "/proc/$holder/mountinfo" || { echo "FAILED: the other namespace mounted nothing" >&2; exit 1; }
grep -qsF " $busy/" /proc/self/mountinfo && { echo "FAILED: the mount is seen here too" >&2; exit 1; }
touch -d '2 days ago' "$left" "$busy"

"$script" --clean-stale
status=0
[[ ! -e $left ]] || { echo "FAILED: the root a killed run left is still there" >&2; status=1; }
[[ -d $busy/root ]] || { echo "FAILED: a root still mounted in another namespace was deleted" >&2; status=1; }
((status)) || echo "stale root deleted, the one still mounted elsewhere kept"
exit "$status"
