#!/usr/bin/env bash
# Pen-to-pixels latency of Vorlix beside KolourPaint and MyPaint, each on an
# Xorg server of its own (bench/latency/pen_latency.cpp says how). Needs
# root, as Xorg does. Installs what the build and the tests need and the two
# other programs when missing, builds the benchmark and runs it.
#
#   bench/pen-latency.sh [--breakdown] [ARGUMENTS...]
#
# --breakdown runs the traced build of Vorlix and adds where each sample's
# time goes, stage by stage. Further arguments go to vorlix-pen-latency
# (--rounds R, --samples S, --warmup W, --only LIST, --json FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$root/build}

program=(--vorlix "$build/app/vorlix")
if [[ ${1:-} == --breakdown ]]; then
  shift
  program=(--traced "$build/app/vorlix-traced")
fi

"$root/scripts/setup.sh"

# The other programs, unless --only leaves them out.
peers=(kolourpaint mypaint)
args=" $* "
if [[ $args == *" --only "* ]]; then
  only=${args#* --only }
  only=${only%% *}
  wanted=()
  for p in "${peers[@]}"; do
    [[ ,$only, == *,$p,* ]] && wanted+=("$p")
  done
  peers=("${wanted[@]}")
fi
missing=()
for p in "${peers[@]}"; do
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

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" vorlix vorlix_wintab32 vorlix-pen-latency vorlix-traced
exec "$build/bench/vorlix-pen-latency" "${program[@]}" "$@"
