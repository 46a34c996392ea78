#!/usr/bin/env bash
# Runs the engine, play, download and SPI-flash benches of two builds in
# turn, so that both see the same machine load: round r runs old then new
# when r is odd, new then old when it is even.  Each bench runs from its own
# build's bench/ folder against its own build's stage/bin.
#
# Usage: bench/side_by_side.sh OLD_BUILD NEW_BUILD [rounds] [out-dir]
# Build the bench targets of both first, e.g.
#   cmake --build OLD_BUILD --target svf_engine_bench svf_play_bench \
#     download_bench spiflash_bench qn_programs
# The outputs land in out-dir (default ./side_by_side.<pid>), one file per
# bench, build and round; at the end each bench's lines are printed, the old
# build's above the new one's, round by round.
set -euo pipefail
OLD="$(cd "${1:?old build dir}" && pwd)"
NEW="$(cd "${2:?new build dir}" && pwd)"
ROUNDS="${3:-3}"
OUT="${4:-$PWD/side_by_side.$$}"
mkdir -p "$OUT"

# Name and arguments of each bench, small enough to run a few rounds; @BIN@
# stands for the build's stage/bin.
BENCHES=(
  "svf_engine_bench 16 @BIN@/qn_commands_prompt"
  "svf_play_bench 4 @BIN@"
  "download_bench 16 @BIN@"
  "spiflash_bench 16 @BIN@"
)

run_one() {  # build label round bench args...
  local build="$1" label="$2" round="$3" name="$4"
  shift 4
  local exe="$build/bench/$name"
  if [[ ! -x "$exe" ]]; then
    echo "missing: $exe" >"$OUT/$name.$label.$round.txt"
    return
  fi
  local args=() a t0 t1
  for a in "$@"; do args+=("${a//@BIN@/$build/stage/bin}"); done
  t0=$(date +%s.%N)
  if ! (cd "$OUT" && "$exe" "${args[@]}") >"$OUT/$name.$label.$round.txt" 2>&1; then
    echo "(exit status $?)" >>"$OUT/$name.$label.$round.txt"
  fi
  t1=$(date +%s.%N)
  printf '%-18s %-4s round %d: %6.1f s, load %s\n' "$name" "$label" "$round" \
    "$(echo "$t1 - $t0" | bc)" "$(cut -d' ' -f1 /proc/loadavg)"
}

for ((r = 1; r <= ROUNDS; ++r)); do
  for b in "${BENCHES[@]}"; do
    read -r -a words <<<"$b"
    if ((r % 2)); then
      run_one "$OLD" old "$r" "${words[@]}"
      run_one "$NEW" new "$r" "${words[@]}"
    else
      run_one "$NEW" new "$r" "${words[@]}"
      run_one "$OLD" old "$r" "${words[@]}"
    fi
  done
done

for b in "${BENCHES[@]}"; do
  read -r -a words <<<"$b"
  name="${words[0]}"
  for ((r = 1; r <= ROUNDS; ++r)); do
    echo "=== $name, round $r"
    sed 's/^/old: /' "$OUT/$name.old.$r.txt"
    sed 's/^/new: /' "$OUT/$name.new.$r.txt"
  done
done
