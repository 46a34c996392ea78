#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the whole tree (clang, with
# AddressSanitizer, UndefinedBehaviorSanitizer and leak checking).
#
#   run_fuzz.sh build [fuzz build folder]
#       configures (QN_FUZZ=ON, clang) and builds every target
#   run_fuzz.sh run <fuzz build folder> <target> [inputs] [max input length]
#       runs one target over its seeds (<folder>/fuzz/seeds/<target>); the
#       input cap and length default to the target's own
#   run_fuzz.sh all [fuzz build folder]
#       builds, then runs every target, several at a time
#
# A run is the same every time: a fixed seed (1) and a fresh corpus made from
# the seeds in the repository, for a capped number of inputs (the target's
# own cap, given by CMake).  The environment changes that for runs by hand:
#   FUZZ_SEED=0          a random seed
#   FUZZ_RUNS=-1         no input cap (FUZZ_RUNS=N: N inputs)
#   FUZZ_SECONDS=S       time cap per target (default 120; a slow machine
#                        runs a first part of the inputs)
#   FUZZ_KEEP_CORPUS=1   keep and grow <build>/runs/<target>/corpus
#   FUZZ_JOBS=N          targets run at a time by "all" (default nproc)
# A crash, a sanitizer report, a leak or a broken invariant fails the run
# and leaves the input as <build>/runs/<target>/crash-* (or leak-*, oom-*,
# timeout-*); run the target program on that file to see it again.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
SUPP="$ROOT/tools/sanitize"

build() {
  local out="${1:-$ROOT/build/fuzz}"
  local cxx="${CXX_FUZZ:-$(command -v clang++ || command -v clang++-14)}"
  local cc="${CC_FUZZ:-$(command -v clang || command -v clang-14)}"
  mkdir -p "$out"
  if [[ ! -f "$out/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$out" -G Ninja -DQN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
          -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
  fi
  cmake --build "$out" --target qn_fuzz_targets -- -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
}

seeds_of() {
  local name="$1" d
  for d in "$ROOT"/src/*/fuzz "$ROOT"/src/*/*/fuzz "$ROOT"/tools/*/fuzz; do
    if [[ -d "$d/seeds/$name" ]]; then
      echo "$d/seeds/$name"
      return
    fi
  done
}

run() {
  local out="$1" name="$2" runs="${3:-}" max_len="${4:-}"
  out="$(cd "$out" && pwd)"
  # Without them, the target's own input cap and longest input.
  if [[ -z "$runs" || -z "$max_len" ]] && [[ -f "$out/fuzz_targets.txt" ]]; then
    local line
    line="$(awk -v n="$name" '$1 == n {print $2, $3}' "$out/fuzz_targets.txt")"
    [[ -n "$runs" ]] || runs="${line% *}"
    [[ -n "$max_len" ]] || max_len="${line#* }"
  fi
  runs="${runs:-100000}"
  max_len="${max_len:-4096}"
  local exe="$out/targets/$name"
  [[ -x "$exe" ]] || { echo "run_fuzz: $exe is not built (run_fuzz.sh build $out)" >&2; exit 2; }
  local work="$out/runs/$name"
  local seeds
  seeds="$(seeds_of "$name")"
  mkdir -p "$work"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/oom-* "$work"/timeout-* "$work"/slow-unit-*
  if [[ "${FUZZ_KEEP_CORPUS:-0}" != 1 ]]; then rm -rf "$work/corpus"; fi
  mkdir -p "$work/corpus"
  if [[ -n "$seeds" ]]; then cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true; fi
  local status=0
  (cd "$work" &&
   ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:suppressions=$SUPP/asan.supp" \
   LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp" \
   "$exe" -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-$runs}" -max_total_time="${FUZZ_SECONDS:-120}" \
          -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
          -print_final_stats=1 -artifact_prefix="$work/" corpus >"$work/log" 2>&1) || status=$?
  local units
  units="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)"
  if ((status != 0)); then
    tail -60 "$work/log"
    echo "fuzz $name: FAILED after ${units:-?} inputs; input(s):" "$work"/crash-* "$work"/leak-* \
         "$work"/oom-* "$work"/timeout-* 2>/dev/null
    exit 1
  fi
  echo "fuzz $name: ${units:-?} inputs, no fault"
}

all() {
  local out="${1:-$ROOT/build/fuzz}"
  build "$out"
  out="$(cd "$out" && pwd)"
  # One line per target: name, input cap, longest input (written by CMake).
  xargs -P "${FUZZ_JOBS:-$(nproc)}" -L 1 bash "$HERE/run_fuzz.sh" run "$out" <"$out/fuzz_targets.txt"
}

cmd="${1:-}"
shift || true
case "$cmd" in
  build) build "$@" ;;
  run) run "$@" ;;
  all) all "$@" ;;
  *) sed -n '2,24p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
esac
