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
# builds it the same way and makes one short run that scripts/test.sh uses:
# fixed seed and number of inputs, from fuzz/corpus/ alone, so that the run is
# the same on every machine. A failure there is a fault in the build, in the
# fuzzer's start or in the reader that this very run reproduces, never luck.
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
"$root/scripts/setup.sh" clang libclang-rt-dev
cmake -S "$root" -B "$build" -G Ninja -DVORLIX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bmp-fuzz
limits=(-rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1)
cd "$build"

if ((check)); then
  # A fresh scratch corpus first: libFuzzer writes its finds into the first
  # folder, and the seeds in the source tree stay as they are.
  work="$build/check-corpus"
  rm -rf "$work"
  mkdir -p "$work"
  # What makes libFuzzer's runs differ with one seed: the reader's row
  # kernels take paths by the address of the rows (address-space
  # randomisation), the memory watch thread's own allocations move them, and
  # the corpus folder is read again every second.
  norandom=()
  setarch -R true 2>/dev/null && norandom=(setarch -R)
  exec "${norandom[@]}" ./fuzz/bmp-fuzz -seed=1 -runs=10000 -reload=0 -rss_limit_mb=0 -malloc_limit_mb=4096 \
    -timeout=60 -print_final_stats=1 "$work" "$root/fuzz/corpus"
fi

work="$build/corpus"
mkdir -p "$work"
seeds=()
[[ -d "$root/fuzz/corpus" ]] && seeds+=("$root/fuzz/corpus")
[[ -d "$root/../shared/bmpsuite" ]] && seeds+=("$root/../shared/bmpsuite"/{g,q,b,x})
exec ./fuzz/bmp-fuzz -max_total_time=$((minutes * 60)) -timeout=10 "${limits[@]}" "$@" "$work" "${seeds[@]}"
