#!/usr/bin/env bash
# Pen-to-pixels latency of Vorlix beside KolourPaint and MyPaint, each on an
# Xorg server of its own (bench/latency/pen_latency.cpp says how). Needs
# root, as Xorg does. Installs what the build and the tests need and the two
# other programs when missing, builds the benchmark and runs it.
#
#   bench/pen-latency.sh [--breakdown] [--scale 1|2] [--display x11|wayland|sway] [ARGUMENTS...]
#
# --display wayland runs Vorlix, KolourPaint (on Qt 5's Wayland platform)
# and the idle control on the tests' Wayland compositor instead, at --scale
# 1 or 2, each sample timed to the commit that shows its ink; MyPaint (on
# GTK's) when --only names it. No root needed there. --display sway puts
# sway between the compositor and each program, and times to sway's frame
# that shows the ink (sway and the programs run as nobody under root).
#
# --breakdown runs the traced build of Vorlix and adds where each sample's
# time goes, stage by stage; the other programs then run with their X (or
# Wayland) library calls stamped, so that those stages stand beside
# Vorlix's.
# --scale 2 runs every program at a device pixel ratio of 2 (QT_SCALE_FACTOR
# for the Qt programs, GDK_SCALE for MyPaint) on a screen twice as wide and
# high; 1, the default, as before. Further arguments go to vorlix-pen-latency
# (--rounds R, --samples S, --warmup W, --only LIST, --json FILE, and
# --damage compositor to take the damage as a compositing manager does
# instead of rectangle by rectangle).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$root/build}

program=(--vorlix "$build/app/vorlix")
if [[ ${1:-} == --breakdown ]]; then
  shift
  program=(--traced "$build/app/vorlix-traced")
fi

# The other programs, unless --only leaves them out.
# MyPaint only when named (pen_latency.cpp says why).
peers=(kolourpaint)
args=" $* "
wayland=false
[[ $args == *" --display wayland "* || $args == *" --display sway "* ]] && wayland=true
[[ $args == *" --only "* ]] && peers+=(mypaint)
if [[ $args == *" --only "* ]]; then
  only=${args#* --only }
  only=${only%% *}
  wanted=()
  for p in "${peers[@]}"; do
    [[ ,$only, == *,$p,* ]] && wanted+=("$p")
  done
  peers=("${wanted[@]}")
fi
# KolourPaint is a Qt 5 program: Qt 5's Wayland platform is a package apart.
if $wayland && [[ " ${peers[*]-} " == *" kolourpaint "* ]]; then
  peers+=(qtwayland5)
fi
"$root/scripts/setup.sh" ${peers[@]+"${peers[@]}"}

# The benchmark is built with the tests, also in a build folder that the
# start command configured without them.
VORLIX_BUILD_DIR=$build "$root/scripts/build.sh" -DVORLIX_BUILD_TESTS=ON -- \
  vorlix vorlix_wintab32 vorlix-pen-latency vorlix-traced
exec "$build/bench/vorlix-pen-latency" "${program[@]}" "$@"
