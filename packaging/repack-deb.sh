#!/bin/sh
# repack-deb.sh DEB: packs DEB again, in place, with dpkg-deb.
set -eu
deb=$1
# What the archive holds must not depend on who packs it.
umask 022
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/members" "$work/root" "$work/root/DEBIAN"
(cd "$work/members" && ar x "$deb")
# The members' modes as CPack wrote them; folders are 0755 whatever the
# umask was when they were made.
tar -x --no-same-owner -p -f "$work"/members/data.tar.* -C "$work/root"
tar -x --no-same-owner -p -f "$work"/members/control.tar.* -C "$work/root/DEBIAN"
find "$work/root" -type d -exec chmod 0755 {} +
# gzip, whose output depends on nothing but the input; xz's can depend on
# the number of threads.
dpkg-deb --root-owner-group -Zgzip -z9 --build "$work/root" "$work/repacked.deb" >/dev/null
mv -f "$work/repacked.deb" "$deb"
