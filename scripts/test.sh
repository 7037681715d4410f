#!/usr/bin/env bash
# Installs what is missing (both parts of scripts/setup.sh's list), builds,
# and runs every test: once in the normal build, then the script that makes
# the README's picture, then the BMP reader's fuzz target built and run
# briefly, then every test once more built with AddressSanitizer (leak
# checking on) and UndefinedBehaviorSanitizer, where any report fails the
# test.
# VORLIX_SKIP_SANITIZE=1 leaves the sanitizer build out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$root/build}
sanitize=${VORLIX_SANITIZE_BUILD_DIR:-$root/build-sanitize}
"$root/scripts/setup.sh"

# The tests are switched on whoever configured the folder first (the start
# command leaves them out), and a run that finds none fails.
VORLIX_BUILD_DIR=$build "$root/scripts/build.sh" -DVORLIX_BUILD_TESTS=ON
(cd "$build" && ctest --output-on-failure -j2 --no-tests=error)

# The README's picture, made anew into the build folder (the kept one is
# left alone), so that its script cannot break unseen.
"$root/scripts/picture.py" "$build/vorlix.png"

# The fuzz target as scripts/fuzz.sh builds it, replaying its corpus and
# fuzzing briefly, so that the README's fuzz command cannot break unseen.
"$root/scripts/fuzz.sh" --check

if [[ ${VORLIX_SKIP_SANITIZE:-} != 1 ]]; then
  VORLIX_BUILD_DIR=$sanitize "$root/scripts/build.sh" -DVORLIX_BUILD_TESTS=ON -DVORLIX_SANITIZE=ON
  (cd "$sanitize" && ctest --output-on-failure -j2 --no-tests=error)
fi
