#!/usr/bin/env bash
# Builds the two libFuzzer targets of svf2zep (the ZEP decoder and the SVF
# reader) with clang++-14 and runs each for a while.
#   run_fuzz.sh [build folder] [seconds per target]
# The seed and the number of runs are fixed unless FUZZ_SEED / FUZZ_RUNS say
# otherwise, so a run in CI tries the same inputs every time (a slower machine
# tries a first part of them); longer runs by hand pick FUZZ_SEED=0 (random)
# and FUZZ_RUNS=-1 (no limit).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SRC="$(cd "$HERE/.." && pwd)"
OUT="${1:-$SRC/../../build/fuzz-svf2zep}"
SECS="${2:-20}"
CXX="${CXX_FUZZ:-clang++-14}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
CORE=(codecs.cpp decoder.cpp encoder.cpp out_cache.cpp zep_format.cpp)
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$SRC")
for t in fuzz_decoder fuzz_svf_reader; do
  if [ ! -x "$OUT/$t" ] || [ -n "$(find "$SRC" -name '*.cpp' -newer "$OUT/$t" -o -name '*.h' -newer "$OUT/$t")" ]; then
    "$CXX" "${FLAGS[@]}" -o "$OUT/$t" "$HERE/$t.cpp" "${CORE[@]/#/$SRC/}"
  fi
done
for t in fuzz_decoder fuzz_svf_reader; do
  # A fresh corpus from the seeds keeps the run the same every time; hand runs
  # that want to grow one set FUZZ_KEEP_CORPUS=1.
  [ "${FUZZ_KEEP_CORPUS:-0}" = 1 ] || rm -rf "$OUT/corpus_$t"
  mkdir -p "$OUT/corpus_$t"
  cp -n "$HERE"/seeds/"$t"/* "$OUT/corpus_$t/" 2>/dev/null || true
  (cd "$OUT" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$SECS" \
      -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-120000}" -max_len=4096 -rss_limit_mb=1024 \
      -print_final_stats=1 "corpus_$t" > "$OUT/$t.log" 2>&1) || { tail -40 "$OUT/$t.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$OUT/$t.log" || true
done
echo "fuzzing found no crash"
