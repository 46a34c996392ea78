#!/usr/bin/env bash
# Builds the libFuzzer target of probehost's configuration stream reader and
# the SPI bridge's flash with clang++ and runs it for a while.
#   run_fuzz.sh [build folder] [seconds]
# The seed and the number of runs are fixed unless FUZZ_SEED / FUZZ_RUNS say
# otherwise, so a run in CI tries the same inputs every time.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SRC="$(cd "$HERE/.." && pwd)"
OUT="${1:-$SRC/../../build/fuzz-probehost}"
SECS="${2:-20}"
CXX="${CXX_FUZZ:-clang++}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$SRC")
t=fuzz_config_stream
"$CXX" "${FLAGS[@]}" -I"$SRC/../../src" -o "$OUT/$t" "$HERE/$t.cpp" "$SRC/config_engine.cpp" "$SRC/spi_nor.cpp"
rm -rf "$OUT/corpus_$t"
mkdir -p "$OUT/corpus_$t"
# A seed that loads a whole stream of the smallest geometry (one frame of
# 8 bits) and asks for DONE.
python3 -c '
import sys
d = bytes([0, 0, 0x12, 0x34, 0x56, 0x78, 0xF5, 1, 0xF5, 8])
d += bytes.fromhex("ffffcc55aa33" "f0000006123456780000" "ec000001" "5a" + "00" * 21 + "f700000000000000")
d += bytes([0xF5, 9, 0xF5, 0])
open(sys.argv[1], "wb").write(d)
' "$OUT/corpus_$t/load"
# The per-command load of the same device (IDCODE word, one frame scan,
# 0x34, 0x3D), then a guarded JEDEC ID read through the bridge.
python3 -c '
import sys
d = bytes([0, 0x40, 0x12, 0x34, 0x56, 0x78, 0xF5, 1, 0xF5, 12, 0x1E, 0x6A, 0x2C, 0x48])
d += bytes([0xF5, 6, 0xCC, 0x55, 0xAA, 0x33, 0x5A, 0xF5, 4, 0xF5, 9, 0xF5, 0])
d += bytes([0xF5, 13, 0xA5, 0x9F, 0, 0, 0, 0, 0xF5, 11])
open(sys.argv[1], "wb").write(d)
' "$OUT/corpus_$t/per_command"
(cd "$OUT" && ASAN_OPTIONS=detect_leaks=1 "./$t" -max_total_time="$SECS" \
    -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-120000}" -max_len=4096 -rss_limit_mb=1024 \
    -print_final_stats=1 "corpus_$t" > "$OUT/$t.log" 2>&1) || { tail -40 "$OUT/$t.log"; exit 1; }
grep -E 'stat::number_of_executed_units' "$OUT/$t.log" || true
echo "fuzzing found no crash"
