#!/usr/bin/env bash
# Installs the Debian packages that are missing: those of both parts of the
# list below, or with --program those that building and running the
# program need only (scripts/start.sh), and any packages named after.
# Runs as root, or through sudo otherwise.
#
#   scripts/setup.sh [--program] [PACKAGE...]
#   scripts/setup.sh --list program|tests    prints one part, a name a line
set -euo pipefail

# What building and running the program need. The build's hardening flags
# come from dpkg-buildflags, so dpkg-dev is here: the flags must not change
# when the test part arrives.
program=(
  g++ cmake ninja-build pkg-config dpkg-dev
  qt6-base-dev
  libqt6gui6 qt6-qpa-plugins         # Qt's X11 platform plugin (in one or the other by release)
  qt6-wayland                        # Qt's Wayland platform, for a Wayland session
  libwayland-dev wayland-protocols   # the driver asks the compositor about tablets
  fonts-dejavu-core
)

# What the tests add.
tests=(
  libgtest-dev libgmock-dev qt6-base-private-dev
  xvfb xauth x11-utils xdotool openbox imagemagick python3
  xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-dev tesseract-ocr tesseract-ocr-eng
  weston                         # the Wayland tests' compositor
  sway                           # a real compositor's tablet code in the pen tests
  mutter                         # GNOME's compositor and ...
  kwin-wayland kwin-style-breeze # ... Plasma's, with its window frame, in the desktop tests
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  file                           # the Debian package: CPack runs file and dpkg-shlibdeps
  desktop-file-utils appstream   # checks of the desktop entry and the AppStream metainfo
  libxcb-damage0-dev             # the pen latency benchmark's view of what the X server drew
  debootstrap zstd               # the fresh Debian roots (CI, the package test) and their cache
  lintian                        # the package test's check of the package
  diffoscope-minimal             # ... and its report where two builds of it differ
  clang libclang-rt-dev          # the fuzz target (libFuzzer), built briefly by the tests
)

if [[ ${1:-} == --list ]]; then
  case ${2:-} in
    program) printf '%s\n' "${program[@]}" ;;
    tests) printf '%s\n' "${tests[@]}" ;;
    *) echo "usage: ${0##*/} --list program|tests" >&2; exit 2 ;;
  esac
  exit
fi

packages=("${program[@]}")
if [[ ${1:-} == --program ]]; then
  shift
else
  packages+=("${tests[@]}")
fi
# Extra packages for one task (the fuzzer's compiler, say) may be named.
packages+=("$@")

# Installed under its own name, or under the name that a library renamed
# for a new ABI (Debian 13's 64-bit time, say) is installed as and provides:
# either way apt-get has nothing to do for it.
installed=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package} ${Provides}\n' 2>/dev/null |
  sed -n -E 's/^ii *\|//p' | sed -E 's/ \([^)]*\)//g; s/[ ,]+/\n/g')
mapfile -t missing < <(printf '%s\n' "${packages[@]}" | grep -vxF -f <(echo "$installed") || true)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
