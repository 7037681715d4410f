#!/usr/bin/env bash
# Configures build/ (or $VORLIX_BUILD_DIR) with the CMake options given,
# then builds everything it is configured for, or the targets named after --.
#
#   scripts/build.sh [CMAKE-OPTION...] [-- TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$root/build}
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1")
  shift
done
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${options[@]+"${options[@]}"} >/dev/null
ninja -C "$build" "$@"
