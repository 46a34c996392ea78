#!/usr/bin/env bash
# Runs the engine, play, download and SPI-flash benches of two builds in
# turn, so that both see the same machine load: round r runs old then new
# when r is odd, new then old when it is even.  Each bench runs from its own
# build's bench/ folder against its own build's stage/bin.  Beside them,
# "download -bit" of an NW2A400 bitstream and of the QV3 demo part into
# probehost by each build's qn_commands_prompt as a whole process, under
# /usr/bin/time: wall, user and system seconds.
#
# Usage: bench/side_by_side.sh OLD NEW [rounds] [out-dir]
# OLD and NEW are build folders, or commits (anything git rev-parse takes
# in this repository): a commit is checked out into a worktree of its own
# under out-dir and the programs and benches below are built there
# (--parallel 4; the shared ccache makes it quick).  Build the bench
# targets of a build folder first, e.g.
#   cmake --build OLD_BUILD --target svf_engine_bench svf_play_bench \
#     download_bench spiflash_bench qn_commands_prompt probehost
# The outputs land in out-dir (default ./side_by_side.<pid>), one file per
# bench, build and round; at the end each bench's lines are printed, the old
# build's above the new one's, round by round, and then each figure's ratio
# (new over old, the median of the rounds) for every line that both builds
# print under the same label.
set -euo pipefail
ROUNDS="${3:-3}"
OUT="${4:-$PWD/side_by_side.$$}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
REPO="$(cd "$(dirname "$0")/.." && pwd)"
TARGETS=(svf_engine_bench svf_play_bench download_bench spiflash_bench qn_commands_prompt probehost)

. "$REPO/bench/build_of.sh"
OLD="$(build_of "${1:?old build dir or commit}")"
NEW="$(build_of "${2:?new build dir or commit}")"

# Name and arguments of each bench, small enough to run a few rounds; @BIN@
# stands for the build's stage/bin.
BENCHES=(
  "svf_engine_bench 16 @BIN@/qn_commands_prompt"
  "svf_play_bench 4 @BIN@"
  "download_bench 16 @BIN@"
  "spiflash_bench 16 @BIN@"
)

# The download inputs, written once by the new build's download_bench.
INPUTS="$OUT/inputs"
if [[ -x "$NEW/bench/download_bench" ]]; then
  for c in nw qv3; do
    [[ -f "$INPUTS/$c/x.bit" ]] || "$NEW/bench/download_bench" --inputs "$c" 16 "$INPUTS/$c" >/dev/null
  done
fi

# "download -bit" of a case by a build's program into a fresh probehost:
# prints "download <case>: wall W user U sys S rc R".
download_time() {  # build case
  local bin="$1/stage/bin" c="$2" work port ph rc
  work="$(mktemp -d "$OUT/dl.XXXXXX")"
  cp "$INPUTS/$c/x.bit" "$INPUTS/$c/chain.json" "$work/"
  port=$((20000 + RANDOM % 30000))
  "$bin/probehost" -r -f 1 -s "$port" --chain "$work/chain.json" --max-seconds 600 >"$work/probehost.log" 2>&1 &
  ph=$!
  sleep 0.3
  printf 'connect_cable -host_name 127.0.0.1:%s\nexit [catch {download -bit x.bit}]\n' "$port" >"$work/run.tcl"
  rc=0
  (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$bin/qn_commands_prompt" -log "$work/run.log" \
    "$work/run.tcl" >"$work/out.txt" 2>&1) || rc=$?
  kill "$ph" 2>/dev/null || true
  wait "$ph" 2>/dev/null || true
  read -r wall user sys <"$work/time.txt" || true
  echo "download $c: wall ${wall:-0} user ${user:-0} sys ${sys:-0} rc $rc"
  rm -rf "$work"
}

run_one() {  # build label round bench args...
  local build="$1" label="$2" round="$3" name="$4"
  shift 4
  if [[ "$name" == download_time ]]; then
    { download_time "$build" nw; download_time "$build" qv3; } >"$OUT/$name.$label.$round.txt" 2>&1
    printf '%-18s %-4s round %d, load %s\n' "$name" "$label" "$round" "$(cut -d' ' -f1 /proc/loadavg)"
    return
  fi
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

[[ -d "$INPUTS/nw" ]] && BENCHES+=("download_time")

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

# Each figure's ratio: a line's label is its text with the numbers taken
# out; lines of the same label in both builds' outputs of a round are
# paired in order, their numbers position by position, and the median of
# the rounds' ratios (new / old) is printed in the new line's place.
echo
echo "=== ratios, new / old (median of $ROUNDS rounds)"
for b in "${BENCHES[@]}"; do
  read -r -a words <<<"$b"
  python3 - "$OUT" "${words[0]}" "$ROUNDS" <<'EOF'
import re, statistics, sys
out, name, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
# A figure stands alone: digits inside a word ("qv3", "b2v") are text.
number = re.compile(r'(?<![\w.])[-+]?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?(?![\w])')
def lines(label, r):
    try:
        with open(f"{out}/{name}.{label}.{r}.txt") as f:
            return [l.rstrip('\n') for l in f]
    except OSError:
        return []
def keyed(text):
    seen, keys = {}, []
    for l in text:
        key = number.sub('#', l).strip()
        if '#' not in key:
            continue
        n = seen.get(key, 0)
        seen[key] = n + 1
        keys.append(((key, n), l))
    return keys
order, ratios = [], {}
for r in range(1, rounds + 1):
    old = dict(keyed(lines('old', r)))
    for k, l in keyed(lines('new', r)):
        if k not in old:
            continue
        a = [float(x) for x in number.findall(old[k])]
        b = [float(x) for x in number.findall(l)]
        if len(a) != len(b):
            continue
        if k not in ratios:
            order.append((k, l))
            ratios[k] = [[] for _ in a]
        for i, (x, y) in enumerate(zip(a, b)):
            if x != 0:
                ratios[k][i].append(y / x)
print(f"--- {name}")
for k, l in order:
    parts = number.split(l)
    cells = [f"{statistics.median(v):.3f}" if v else "-" for v in ratios[k]]
    text = parts[0]
    for cell, rest in zip(cells, parts[1:]):
        text += f"[{cell}]" + rest
    print(text)
EOF
done
