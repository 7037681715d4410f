#!/usr/bin/env bash
# Installs what building and running the program need and is missing, builds
# the program and the libraries it loads into build/ (or $VORLIX_BUILD_DIR),
# and starts Vorlix on the desktop. Nothing of the tests: a new build folder
# is configured without them, and in one that scripts/test.sh configured only
# the program's targets are built. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --program
# The program links the window library but loads the tablet driver at run
# time, so the driver is named too.
targets=(vorlix vorlix_wintab32)
if [[ -f $build/CMakeCache.txt ]]; then
  ninja -C "$build" "${targets[@]}"
else
  VORLIX_BUILD_DIR=$build "$root/scripts/build.sh" -DVORLIX_BUILD_TESTS=OFF -- "${targets[@]}"
fi
exec "$build/app/vorlix" "$@"
