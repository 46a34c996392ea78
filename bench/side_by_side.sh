#!/usr/bin/env bash
# Runs the engine, play, download and SPI-flash benches of two builds in
# turn, so that both see the same machine load: round r runs old then new
# when r is odd, new then old when it is even.  Each bench runs from its own
# build's bench/ folder against its own build's stage/bin.  Beside them,
# "download -bit" of an NW2A400 bitstream and of the QV3 demo part into
# probehost by each build's qn_commands_prompt as a whole process, under
# /usr/bin/time: wall, user and system seconds.
#
# Usage: [MB=16] [MTCK=4] [SERVER=own|old|new] [COUNTS=1] [WIDTHS=...] \
#          bench/side_by_side.sh OLD NEW [rounds (7)] [out-dir]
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
# (new over old) for every line that both builds print under the same
# label: the median of the rounds, the lowest and highest round, and in how
# many rounds the new figure was the lower one.
#
# A wall time on a shared machine moves by more than the differences looked
# for, so the script ends with instruction counts (valgrind's cachegrind,
# when valgrind is installed; COUNTS=0 leaves them out), which do not move
# with the load: the pins of 1 MB SVF files of scans of each width in
# WIDTHS made and taken in process (svf_engine_bench --widths, the engine's
# calls alone counted), an empty run of qn_commands_prompt, program_svf's
# TDO-checked play and write-only 100,000-bit scans (the program and
# probehost each) and "download -bit" of both cases of 1 MB.
#
# SERVER=old or SERVER=new plays both builds into that build's probehost
# (their bin folders under out-dir hold links to the programs), so that
# only the client side differs; the default, SERVER=own, gives each build
# its own.
set -euo pipefail
ROUNDS="${3:-7}"
OUT="${4:-$PWD/side_by_side.$$}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
REPO="$(cd "$(dirname "$0")/.." && pwd)"
TARGETS=(svf_engine_bench svf_play_bench download_bench spiflash_bench qn_commands_prompt probehost)

. "$REPO/bench/build_of.sh"
OLD="$(build_of "${1:?old build dir or commit}")"
NEW="$(build_of "${2:?new build dir or commit}")"

SERVER="${SERVER:-own}"
COUNTS="${COUNTS:-1}"
WIDTHS="${WIDTHS:-32,256,1024,8192,120000,400000}"
case "$SERVER" in
  own | old | new) ;;
  *) echo "SERVER is own, old or new" >&2; exit 2 ;;
esac

# The folder a build's benches take as their bin: its stage/bin, or with
# another build's server a folder of links to its programs and that
# build's probehost.
bin_of() {  # build label
  local build="$1" label="$2" dir="$OUT/bin.$2" f
  if [[ "$SERVER" == own ]]; then
    echo "$build/stage/bin"
    return
  fi
  mkdir -p "$dir"
  for f in "$build/stage/bin"/*; do ln -sfn "$f" "$dir/"; done
  if [[ "$SERVER" == old ]]; then ln -sfn "$OLD/stage/bin/probehost" "$dir/probehost"; fi
  if [[ "$SERVER" == new ]]; then ln -sfn "$NEW/stage/bin/probehost" "$dir/probehost"; fi
  echo "$dir"
}
OLD_BIN="$(bin_of "$OLD" old)"
NEW_BIN="$(bin_of "$NEW" new)"
bin_for() {  # build
  if [[ "$1" == "$OLD" ]]; then echo "$OLD_BIN"; else echo "$NEW_BIN"; fi
}

# A probehost of a bin folder on a free port, in the background: sets
# PH_PID and PH_PORT.  Extra arguments go to probehost (a wrapper's words
# come first in PH_WRAP).
start_server() {  # bin work-dir chain [probehost arguments...]
  local bin="$1" work="$2" chain="$3" i
  shift 3
  rm -f "$work/port.txt"
  ${PH_WRAP:-} "$bin/probehost" -r -f 1 -s 0 --port-file "$work/port.txt" --chain "$chain" --max-seconds 600 "$@" \
    >"$work/probehost.log" 2>&1 &
  PH_PID=$!
  PH_PORT=""
  for ((i = 0; i < 600; ++i)); do
    [[ -s "$work/port.txt" ]] && { read -r PH_PORT <"$work/port.txt" || true; }
    [[ -n "$PH_PORT" ]] && return 0
    kill -0 "$PH_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "probehost did not listen" >&2
  return 1
}
stop_server() {
  kill -INT "$PH_PID" 2>/dev/null || true
  local i
  for ((i = 0; i < 100; ++i)); do kill -0 "$PH_PID" 2>/dev/null || break; sleep 0.05; done
  kill "$PH_PID" 2>/dev/null || true
  wait "$PH_PID" 2>/dev/null || true
}

# Name and arguments of each bench, small enough to run a few rounds; @BIN@
# stands for the build's bin folder.
# MB sets the engine's, download's and SPI flash's sizes (16), MTCK the
# plays' (4): smaller sizes leave time for more rounds.
MB="${MB:-16}"
MTCK="${MTCK:-4}"
BENCHES=(
  "svf_engine_bench $MB @BIN@/qn_commands_prompt"
  "svf_play_bench $MTCK @BIN@"
  "download_bench $MB @BIN@"
  "spiflash_bench $MB @BIN@"
)

# The download inputs, written once by the new build's download_bench.
INPUTS="$OUT/inputs"
if [[ -x "$NEW/bench/download_bench" ]]; then
  for c in nw qv3; do
    [[ -f "$INPUTS/$c/x.bit" ]] || "$NEW/bench/download_bench" --inputs "$c" "$MB" "$INPUTS/$c" >/dev/null
  done
fi

# "download -bit" of a case by a build's program into a fresh probehost:
# prints "download <case>: wall W user U sys S rc R".
download_time() {  # build case
  local bin c="$2" work rc
  bin="$(bin_for "$1")"
  work="$(mktemp -d "$OUT/dl.XXXXXX")"
  cp "$INPUTS/$c/x.bit" "$INPUTS/$c/chain.json" "$work/"
  start_server "$bin" "$work" "$work/chain.json" || { echo "download $c: no server"; return; }
  printf 'connect_cable -host_name 127.0.0.1:%s\nexit [catch {download -bit x.bit}]\n' "$PH_PORT" >"$work/run.tcl"
  rc=0
  (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$bin/qn_commands_prompt" -log "$work/run.log" \
    "$work/run.tcl" >"$work/out.txt" 2>&1) || rc=$?
  stop_server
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
  local bin
  bin="$(bin_for "$build")"
  for a in "$@"; do args+=("${a//@BIN@/$bin}"); done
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
echo "=== ratios, new / old: median of $ROUNDS rounds [lowest-highest round, rounds where new is lower]"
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
    # A figure the same in every round (a size, a count) shows as [=].
    cells = ["=" if v and min(v) == max(v) == 1 else
             f"{statistics.median(v):.3f} ({min(v):.2f}-{max(v):.2f}, {sum(x < 1 for x in v)}/{len(v)})" if v else "-"
             for v in ratios[k]]
    text = parts[0]
    for cell, rest in zip(cells, parts[1:]):
        text += f"[{cell}]" + rest
    print(text)
EOF
done

# ---- Instruction counts: each build once, under valgrind.
[[ "$COUNTS" == 1 ]] || exit 0
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: no instruction counts"
  exit 0
fi
COUNT_DIR="$OUT/counts"
mkdir -p "$COUNT_DIR"
CG=(valgrind --tool=cachegrind --cache-sim=no)
ir_of() {  # valgrind output file: its instruction count, or "-"
  local n
  n="$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$1" 2>/dev/null | head -1)"
  echo "${n:--}"
}

# The SVF files of the plays: 1 M TCK of 1,024-bit registers written and
# read back with TDO and MASK, RUNTEST 200 between; write-only scans of
# 100,000 bits, RUNTEST 100 between.  One register of 1,024 bits in the chain.
python3 - "$COUNT_DIR" <<'PY'
import sys
out = sys.argv[1]
bits, tck = 1024, 1000000
def pattern(seed, n):
    h = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) & 0xffffffff
        h.append("0123456789abcdef"[(seed >> 16) & 15])
    return "".join(h)
head = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\n"
with open(f"{out}/checked.svf", "w") as f:
    f.write(head + "SIR 8 TDI (02) TDO (01) MASK (03);\n")
    prev = pattern(0, bits // 4)
    f.write(f"SDR {bits} TDI ({prev});\n")
    done, g = 0, 0
    while done < tck:
        nxt = pattern(g + 1, bits // 4)
        f.write(f"SDR {bits} TDI ({nxt}) TDO ({prev}) MASK ({'f' * (bits // 4)});\nRUNTEST 200 TCK;\n")
        prev, done, g = nxt, done + bits + 205, g + 1
with open(f"{out}/scans.svf", "w") as f:
    f.write(head + "SIR 8 TDI (02);\n")
    done, seed = 0, 1
    while done < tck:
        f.write(f"SDR 100000 TDI ({pattern(seed, 25000)});\nRUNTEST 100 TCK;\n")
        done, seed = done + 100105, seed + 1
with open(f"{out}/chain.json", "w") as f:
    f.write('{"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02","length":%d}]}]}\n' % bits)
PY
echo exit >"$COUNT_DIR/empty.tcl"

# Prints "<what> <program's count> <probehost's count>" of a script run by
# a build's program into its probehost, both under valgrind ("-" for a
# count not taken).
count_run() {  # build label what script-body-after-connect chain
  local build="$1" label="$2" what="$3" body="$4" chain="$5" bin work rc
  bin="$(bin_for "$build")"
  work="$COUNT_DIR/$label.$what"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$COUNT_DIR"/*.svf "$work/" 2>/dev/null || true
  [[ -n "$chain" ]] && cp "$chain" "$work/chain.json"
  if [[ -z "$chain" ]]; then
    (cd "$work" && "${CG[@]}" --cachegrind-out-file="$work/prompt.cg" "$bin/qn_commands_prompt" -log run.log \
      "$COUNT_DIR/empty.tcl" >out.txt 2>&1) || true
    echo "$what $(ir_of "$work/prompt.cg") -"
    return
  fi
  PH_WRAP="${CG[*]} --cachegrind-out-file=$work/probehost.cg" start_server "$bin" "$work" "$work/chain.json" ||
    { echo "$what - -"; return; }
  printf 'connect_cable -host_name 127.0.0.1:%s\nexit [catch {%s}]\n' "$PH_PORT" "$body" >"$work/run.tcl"
  rc=0
  (cd "$work" && "${CG[@]}" --cachegrind-out-file="$work/prompt.cg" "$bin/qn_commands_prompt" -log run.log \
    run.tcl >out.txt 2>&1) || rc=$?
  stop_server
  if ((rc != 0)); then
    echo "$what FAILED(rc=$rc) -"
    return
  fi
  echo "$what $(ir_of "$work/prompt.cg") $(ir_of "$work/probehost.cg")"
}

count_build() {  # build label
  local build="$1" label="$2" w
  # The engine's calls alone: the file's text to pins, and every pin taken.
  for w in ${WIDTHS//,/ }; do
    if [[ -x "$build/bench/svf_engine_bench" ]]; then
      valgrind --tool=callgrind --callgrind-out-file="$COUNT_DIR/$label.widths.$w.cg" \
        --toggle-collect='GenVectorFromFile*' \
        --toggle-collect='cfg::Svf2Vec::TakePins(unsigned char*, unsigned long, unsigned long)' \
        "$build/bench/svf_engine_bench" --widths "$w" 1 1 >"$COUNT_DIR/$label.widths.$w.txt" 2>&1 || true
      echo "engine-$w-bit $(ir_of "$COUNT_DIR/$label.widths.$w.cg") -"
    fi
  done
  count_run "$build" "$label" empty-run "" ""
  count_run "$build" "$label" play-checked "program_svf -svf checked.svf -spd 6" "$COUNT_DIR/chain.json"
  count_run "$build" "$label" play-scans "program_svf -svf scans.svf -spd 6" "$COUNT_DIR/chain.json"
  # Downloads of 1 MB: probehost's model of the newer families runs slowly
  # under valgrind.
  local c
  for c in nw qv3; do
    [[ -f "$COUNT_DIR/$c/x.bit" ]] || continue
    count_run "$build" "$label" "download-$c" "download -bit $COUNT_DIR/$c/x.bit" "$COUNT_DIR/$c/chain.json"
  done
}
if [[ -x "$NEW/bench/download_bench" ]]; then
  for c in nw qv3; do
    [[ -f "$COUNT_DIR/$c/x.bit" ]] || "$NEW/bench/download_bench" --inputs "$c" 1 "$COUNT_DIR/$c" >/dev/null
  done
fi

echo
echo "=== instructions (valgrind), old / new / new over old"
count_build "$OLD" old >"$COUNT_DIR/old.txt"
count_build "$NEW" new >"$COUNT_DIR/new.txt"
python3 - "$COUNT_DIR" <<'PY'
import sys
d = sys.argv[1]
def read(label):
    rows = {}
    for line in open(f"{d}/{label}.txt"):
        w = line.split()
        if len(w) == 3:
            rows[w[0]] = w[1:]
    return rows
old, new = read("old"), read("new")
def cell(a, b):
    if not (a.isdigit() and b.isdigit()):
        return f"{a:>14} {b:>14} {'-':>7}"
    return f"{int(a):>14,} {int(b):>14,} {int(b) / int(a):>7.3f}"
print(f"{'':22} {'program, old':>14} {'program, new':>14} {'ratio':>7}   {'probehost, old':>14} {'probehost, new':>14} {'ratio':>7}")
for what in old:
    if what not in new:
        continue
    (a, pa), (b, pb) = old[what], new[what]
    line = f"{what:22} {cell(a, b)}"
    if pa != "-" or pb != "-":
        line += f"   {cell(pa, pb)}"
    print(line)
PY
