#!/usr/bin/env bash
# The write-only play of two builds through probehost at full speed and
# against slow servers: program_svf of write-only 100,000-bit SDR scans,
# each build's qn_commands_prompt against its own build's probehost, with
# the default time-out.  Rounds alternate the builds (old then new in odd
# rounds, new then old in even ones), so that both see the same load.
#
# Prints one line per build, rate and round:
#   <label> <rate>: play P s wall W s rc R [PRG-9590]
# (P: the command's own time as the program reports it, W: the whole
# process) and then, per rate, each build's medians, how many of its plays
# passed, and the new build's medians over the old one's.
#
# Usage: bench/slow_server_bench.sh OLD NEW [full-rounds] [slow-rounds] [out-dir]
# OLD and NEW are build folders, or commits (anything git rev-parse takes in
# this repository): a commit is checked out into a worktree of its own
# under out-dir and only qn_commands_prompt and probehost are built there
# (--parallel 4; the shared ccache makes it quick).
# full-rounds (default 7): rounds at full speed, 60 scans (12 MB).
# slow-rounds (default 1): rounds at 250 K TCK/s with 60 scans (24 s a
# play), and at 100 K and 500 K TCK/s, 300 K and 850 K bytes a second with
# 20 scans (4 MB, more than the socket buffers hold; 4 to 20 s a play).
set -euo pipefail
FULL_ROUNDS="${3:-7}"
SLOW_ROUNDS="${4:-1}"
OUT="${5:-$PWD/slow_server.$$}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
REPO="$(cd "$(dirname "$0")/.." && pwd)"

TARGETS=(qn_commands_prompt probehost)
. "$REPO/bench/build_of.sh"
OLD="$(build_of "${1:?old build dir or commit}")"
NEW="$(build_of "${2:?new build dir or commit}")"

# The inputs: 60 and 20 write-only scans of 100,000 bits.
python3 - "$OUT" <<'EOF'
import sys
out = sys.argv[1]
x = 2463534242
hexd = "0123456789abcdef"
def scan():
    global x
    chars = []
    for _ in range(25000):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        chars.append(hexd[x & 15])
    return "SDR 100000 TDI (" + "".join(chars) + ");\n"
scans = [scan() for _ in range(60)]
head = "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n"
for n in (60, 20):
    with open(f"{out}/w{n}.svf", "w") as f:
        f.write(head + "".join(scans[:n]))
EOF

# One play: build label rate-name scans probehost-options...
play() {
  local build="$1" label="$2" rate="$3" scans="$4"
  shift 4
  local bin="$build/stage/bin" work port ph rc t0 t1 stalled=""
  work="$(mktemp -d "$OUT/play.XXXXXX")"
  "$bin/probehost" -r -f 1 -s 0 --port-file "$work/port" --max-seconds 600 "$@" >"$work/probehost.log" 2>&1 &
  ph=$!
  for _ in $(seq 1 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  port="$(cat "$work/port" 2>/dev/null || echo 0)"
  printf 'connect_cable -host_name 127.0.0.1:%s\nexit [catch {program_svf -svf %s/w%s.svf}]\n' \
    "$port" "$OUT" "$scans" >"$work/run.tcl"
  rc=0
  t0=$(date +%s.%N)
  (cd "$work" && HOME="$work" "$bin/qn_commands_prompt" -log "$work/run.log" "$work/run.tcl" \
    >"$work/out.txt" 2>&1) || rc=$?
  t1=$(date +%s.%N)
  kill "$ph" 2>/dev/null || true
  wait "$ph" 2>/dev/null || true
  grep -q "PRG-9590" "$work/out.txt" && stalled=" PRG-9590"
  # The command's own time, as the program reports it (RUN-1003).
  play_s="$(sed -n 's/.*finish command "program_svf[^"]*" in *\([0-9.]*\)s wall.*/\1/p' "$work/out.txt" | tail -n 1)"
  printf '%s %s: play %.3f s wall %.3f s rc %d%s\n' "$label" "$rate" "${play_s:-0}" "$(echo "$t1 - $t0" | bc)" \
    "$rc" "$stalled" | tee -a "$OUT/plays.txt"
  rm -rf "$work"
}

# Both builds, alternated round by round: rate-name scans rounds options...
both() {
  local rate="$1" scans="$2" rounds="$3"
  shift 3
  local r
  for ((r = 1; r <= rounds; ++r)); do
    if ((r % 2)); then
      play "$OLD" old "$rate" "$scans" "$@"
      play "$NEW" new "$rate" "$scans" "$@"
    else
      play "$NEW" new "$rate" "$scans" "$@"
      play "$OLD" old "$rate" "$scans" "$@"
    fi
  done
}

: >"$OUT/plays.txt"
echo "old: $OLD"
echo "new: $NEW"
both "full speed, 60 scans" 60 "$FULL_ROUNDS"
both "250 K TCK/s, 60 scans" 60 "$SLOW_ROUNDS" --tck-rate 250000
both "100 K TCK/s, 20 scans" 20 "$SLOW_ROUNDS" --tck-rate 100000
both "500 K TCK/s, 20 scans" 20 "$SLOW_ROUNDS" --tck-rate 500000
both "300 K bytes/s, 20 scans" 20 "$SLOW_ROUNDS" --bytes-per-second 300000
both "850 K bytes/s, 20 scans" 20 "$SLOW_ROUNDS" --bytes-per-second 850000

echo
echo "=== median wall time and plays passed; new / old"
python3 - "$OUT/plays.txt" <<'EOF'
import re, statistics, sys
rows = {}
order = []
for line in open(sys.argv[1]):
    m = re.match(r'(old|new) (.*): play ([\d.]+) s wall ([\d.]+) s rc (\d+)', line)
    if not m:
        continue
    label, rate, play, wall, rc = m.group(1), m.group(2), float(m.group(3)), float(m.group(4)), int(m.group(5))
    if rate not in rows:
        rows[rate] = {"old": [], "new": []}
        order.append(rate)
    rows[rate][label].append((play, wall, rc))
for rate in order:
    cells = []
    med = {}
    for label in ("old", "new"):
        plays = rows[rate][label]
        med[label] = (statistics.median(p for p, _, _ in plays) if plays else 0,
                      statistics.median(w for _, w, _ in plays) if plays else 0)
        passed = sum(1 for _, _, rc in plays if rc == 0)
        cells.append(f"{label} play {med[label][0]:.3f} s (process {med[label][1]:.3f} s), {passed}/{len(plays)} passed")
    ratio = [med["new"][i] / med["old"][i] if med["old"][i] else float("nan") for i in (0, 1)]
    print(f"{rate}: " + "; ".join(cells) + f"; new / old play {ratio[0]:.3f}, process {ratio[1]:.3f}")
EOF
