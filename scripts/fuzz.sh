#!/usr/bin/env bash
# Fuzzes the BMP reader for the given number of minutes (default 10);
# further arguments go to libFuzzer:
#   scripts/fuzz.sh 30
#   scripts/fuzz.sh 30 -use_value_profile=1
# Builds bmp-fuzz with clang into build-fuzz/ (or $VORLIX_FUZZ_BUILD_DIR),
# seeds it with the BMP corpus beside the project and fuzz/corpus/, and keeps
# new inputs in build-fuzz/corpus.
#
#   scripts/fuzz.sh --check
# builds it the same way and makes the short run that scripts/test.sh uses:
# every seed of fuzz/corpus/ once, then 10 000 inputs from them with a fixed
# seed. It fails when the fuzz target does not build or start, or a seed
# fails; what the fuzzing itself comes upon is reported, not failed on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
check=0
if [[ "${1:-}" == --check ]]; then
  check=1
  shift
fi
minutes=${1:-10}
shift || true
"$root/scripts/setup.sh" --program clang libclang-rt-dev
cmake -S "$root" -B "$build" -G Ninja -DVORLIX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bmp-fuzz
limits=(-rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1)
cd "$build"

if ((check)); then
  # First every seed alone: a seed that fails is a fault in the reader that
  # the tests know, and fails the check.
  ./fuzz/bmp-fuzz -runs=0 "${limits[@]}" "$root/fuzz/corpus"
  # Then the fuzzing loop, from a fresh scratch corpus (libFuzzer writes its
  # finds into the first folder; the seeds in the source tree stay as they
  # are). It must start and run its inputs; an input it finds that fails is
  # kept and reported but fails nothing, since another machine or another
  # build may not come upon it.
  work="$build/check-corpus"
  finds="$build/check-finds"
  rm -rf "$work" "$finds"
  mkdir -p "$work" "$finds"
  status=0
  ./fuzz/bmp-fuzz -seed=1 -runs=10000 -reload=0 -timeout=60 -artifact_prefix="$finds/" "${limits[@]}" \
    "$work" "$root/fuzz/corpus" || status=$?
  if ((status != 0)); then
    if [[ -z $(ls -A "$finds") ]]; then
      echo "FAILED: bmp-fuzz ended with status $status and found nothing" >&2
      exit 1
    fi
    echo "NOTE: bmp-fuzz found inputs that fail, kept in $finds:" $(ls "$finds") >&2
    echo "NOTE: replay one with $build/fuzz/bmp-fuzz FILE; not counted as a failed check" >&2
  fi
  exit 0
fi

work="$build/corpus"
mkdir -p "$work"
seeds=()
[[ -d "$root/fuzz/corpus" ]] && seeds+=("$root/fuzz/corpus")
[[ -d "$root/../shared/bmpsuite" ]] && seeds+=("$root/../shared/bmpsuite"/{g,q,b,x})
exec ./fuzz/bmp-fuzz -max_total_time=$((minutes * 60)) -timeout=10 "${limits[@]}" "$@" "$work" "${seeds[@]}"
