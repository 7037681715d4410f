#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# when any is missing. Runs as root, or through sudo otherwise.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libqt6gui6 qt6-qpa-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool openbox imagemagick python3
  xserver-xorg-core xserver-xorg-video-dummy xserver-xorg-dev tesseract-ocr tesseract-ocr-eng
  fonts-dejavu-core
  weston qt6-wayland sway        # sway: a real compositor's tablet code in the pen tests
  libwayland-dev wayland-protocols   # the driver asks the compositor about tablets; the tests' own compositor
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  file dpkg-dev                  # the Debian package: CPack runs file and dpkg-shlibdeps
  desktop-file-utils appstream   # checks of the desktop entry and the AppStream metainfo
  libxcb-damage0-dev             # the pen latency benchmark's view of what the X server drew
  debootstrap zstd               # the package test's fresh Debian root and its cache
  lintian                        # the package test's check of the package
  clang libclang-rt-dev          # the fuzz target (libFuzzer), built briefly by the tests
)

# Extra packages for one task (the fuzzer's compiler, say) may be named.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
