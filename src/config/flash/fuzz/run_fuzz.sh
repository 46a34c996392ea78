#!/usr/bin/env bash
# Builds the libFuzzer target of the settings readers with clang++ and runs
# it for a while.
#   run_fuzz.sh [build folder] [seconds]
# The seed and the number of runs are fixed unless FUZZ_SEED / FUZZ_RUNS say
# otherwise, so a run in CI tries the same inputs every time.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SRC="$(cd "$HERE/../../.." && pwd)"
OUT="${1:-$SRC/../build/fuzz-settings}"
SECS="${2:-20}"
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$SRC")
t=fuzz_settings_json
"$CXX" "${FLAGS[@]}" -o "$OUT/$t" "$HERE/$t.cpp" "$SRC/config/flash/json_tree.cpp" \
    "$SRC/config/flash/settings_text.cpp"
rm -rf "$OUT/corpus_$t"
mkdir -p "$OUT/corpus_$t"
cp "$SRC/config/flash/data/"*.json "$OUT/corpus_$t/"
(cd "$OUT" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$SECS" \
    -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-60000}" -max_len=65536 -rss_limit_mb=1024 \
    -print_final_stats=1 "corpus_$t" > "$OUT/$t.log" 2>&1) || { tail -40 "$OUT/$t.log"; exit 1; }
grep -E 'stat::number_of_executed_units' "$OUT/$t.log" || true
echo "fuzzing found no crash"
