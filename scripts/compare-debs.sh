#!/usr/bin/env bash
# Tells whether two Debian packages are the same bytes, and where they part
# when not.
#
#   scripts/compare-debs.sh [--no-diffoscope] A.deb B.deb
#
# Same: prints the SHA-256 and exits 0. Different: names the first thing that
# differs, from the inside out (the files' listing with modes, owners and
# times, each file's bytes by cmp, the same for the control data, then the
# archive's members), shows diffoscope's report when diffoscope is installed
# (--no-diffoscope leaves it out), and exits 1. Exits 2 when a package
# cannot be read.
set -euo pipefail

diffoscope=1
if [[ ${1:-} == --no-diffoscope ]]; then
  diffoscope=0
  shift
fi
if (($# != 2)); then
  echo "usage: ${0##*/} [--no-diffoscope] A.deb B.deb" >&2
  exit 2
fi
a=$1 b=$2
for deb in "$a" "$b"; do
  [[ -f $deb ]] || { echo "${0##*/}: no such file: $deb" >&2; exit 2; }
done

sum_a=$(sha256sum <"$a" | cut -d' ' -f1)
sum_b=$(sha256sum <"$b" | cut -d' ' -f1)
if [[ $sum_a == "$sum_b" ]]; then
  echo "same: $sum_a"
  exit 0
fi
echo "differ: $sum_a $a"
echo "        $sum_b $b"

export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Says where two listings first part, with the line of each, and says so by
# its status.
first_difference() {
  local what=$1 x=$2 y=$3 lines
  lines=$(diff "$x" "$y" | grep '^[<>]' || true)
  [[ -n $lines ]] || return 0
  echo "first difference: $what:"
  grep -m1 '^<' <<<"$lines" | sed 's/^/  /' || true
  grep -m1 '^>' <<<"$lines" | sed 's/^/  /' || true
  return 1
}

# Every part of the package, its listing written beside it.
unpack() {
  local deb=$1 to=$2
  mkdir -p "$to/control" "$to/data"
  ar tv "$deb" >"$to/members" || { echo "${0##*/}: not an archive: $deb" >&2; exit 2; }
  dpkg-deb --ctrl-tarfile "$deb" >"$to/control.tar" && dpkg-deb --fsys-tarfile "$deb" >"$to/data.tar" ||
    { echo "${0##*/}: not a Debian package: $deb" >&2; exit 2; }
  tar -tvf "$to/control.tar" --full-time >"$to/control.list"
  tar -tvf "$to/data.tar" --full-time >"$to/data.list"
  tar -x --no-same-owner -f "$to/control.tar" -C "$to/control"
  tar -x --no-same-owner -f "$to/data.tar" -C "$to/data"
}
unpack "$a" "$work/a"
unpack "$b" "$work/b"

report() {
  ((diffoscope)) && command -v diffoscope >/dev/null || exit 1
  echo "diffoscope:"
  diffoscope --no-progress --text - "$a" "$b" | head -n 200 || true
  exit 1
}

# From the inside out, so that a file that differs is named rather than the
# compressed member that holds it. The files before the control data, whose
# checksums differ whenever a file does.
for part in data control; do
  first_difference "the $part listing" "$work/a/$part.list" "$work/b/$part.list" || report
  # The listings agree, so both hold the same names.
  while IFS= read -r -d '' file; do
    if ! out=$(cmp "$work/a/$part/$file" "$work/b/$part/$file" 2>&1); then
      # "A B differ: byte N, line L" (char N in some releases)
      [[ $out =~ ([0-9]+),\ line ]] && out="byte ${BASH_REMATCH[1]}"
      echo "first difference: $part file ${file#./}: $out"
      report
    fi
  done < <(cd "$work/a/$part" && find . -type f -print0 | sort -z)
done
first_difference "the archive's members (ar)" "$work/a/members" "$work/b/members" || report
# The same contents, packed differently (compression).
echo "first difference: the members' compressed bytes, with the same contents inside"
report
