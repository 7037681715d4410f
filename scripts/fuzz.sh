#!/usr/bin/env bash
# Fuzzes the BMP reader for the given number of minutes (default 10);
# further arguments go to libFuzzer:
#   scripts/fuzz.sh 30
#   scripts/fuzz.sh 30 -use_value_profile=1
# Builds bmp-fuzz with clang into build-fuzz/, seeds it with the BMP corpus
# beside the project and fuzz/corpus/, and keeps new inputs in build-fuzz/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
shift || true
"$root/scripts/setup.sh" clang libclang-rt-14-dev
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DVORLIX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$root/build-fuzz" bmp-fuzz
work="$root/build-fuzz/corpus"
mkdir -p "$work"
seeds=()
[[ -d "$root/fuzz/corpus" ]] && seeds+=("$root/fuzz/corpus")
[[ -d "$root/../shared/bmpsuite" ]] && seeds+=("$root/../shared/bmpsuite"/{g,q,b,x})
cd "$root/build-fuzz"
exec ./fuzz/bmp-fuzz -max_total_time=$((minutes * 60)) -rss_limit_mb=4096 -malloc_limit_mb=4096 \
  -timeout=10 -print_final_stats=1 "$@" "$work" "${seeds[@]}"
