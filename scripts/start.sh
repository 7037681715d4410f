#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vorlix on the desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${VORLIX_BUILD_DIR:-$root/build}/app/vorlix"
