#!/usr/bin/env bash
# Builds the libFuzzer target of the flash package reader and the frame ECC
# with clang++ and runs it for a while.
#   run_fuzz.sh [build folder] [seconds]
# The seed and the number of runs are fixed unless FUZZ_SEED / FUZZ_RUNS say
# otherwise, so a run in CI tries the same inputs every time.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SRC="$(cd "$HERE/../../.." && pwd)"
OUT="${1:-$SRC/../build/fuzz-vecgen}"
SECS="${2:-20}"
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$SRC")
t=fuzz_package_header
"$CXX" "${FLAGS[@]}" -o "$OUT/$t" "$HERE/$t.cpp" "$SRC/config/vecgen/package_header.cpp"
rm -rf "$OUT/corpus_$t"
mkdir -p "$OUT/corpus_$t"
# Seeds: a package of the least size and a frame of 1424 bytes.
python3 -c '
import sys
open(sys.argv[1] + "/package", "wb").write(bytes(range(256)) * 3)
open(sys.argv[1] + "/frame", "wb").write(bytes([0, 1]) * 712)
' "$OUT/corpus_$t"
(cd "$OUT" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$SECS" \
    -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-60000}" -max_len=4096 -rss_limit_mb=1024 \
    -print_final_stats=1 "corpus_$t" > "$OUT/$t.log" 2>&1) || { tail -40 "$OUT/$t.log"; exit 1; }
grep -E 'stat::number_of_executed_units' "$OUT/$t.log" || true
echo "fuzzing found no crash"
