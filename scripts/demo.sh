#!/usr/bin/env bash
# Demo of a download without hardware: writes a QV3 bitstream with sim_bit,
# starts probehost (the hardware server with a simulated JTAG chain holding
# that part) on a free loopback port, runs a qn_commands_prompt session
# against it (connect, download with the progress bar and the DONE check,
# the read-back verify) and stops the server on exit.  The last line names
# the part; a failure ends the demo with its message and a non-zero status.
#
# With --window the same server (its TCK rate capped at 1,000,000 a second,
# so the progress bar can be watched) and demo.bit are set up, and the
# download window opens instead of the console session: HOME is a fresh
# folder whose settings.ini holds one server row for that server, so the
# window connects to it; add demo.bit and press Run.  Needs an X display
# (xvfb-run works).  The server stops when the window closes.
# Usage: scripts/demo.sh [--window]   QN_BUILD: build folder (default build/)
set -euo pipefail
WINDOW=0
for arg in "$@"; do
  case "$arg" in
    --window) WINDOW=1 ;;
    -h|--help) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown option $arg (usage: scripts/demo.sh [--window])" >&2; exit 2 ;;
  esac
done
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QN_BUILD:-$ROOT/build}"
# The session runs in a folder of its own: a relative build folder is taken
# from here.
BUILD="$(cd "$BUILD" 2>/dev/null && pwd || echo "$BUILD")"
BIN="$BUILD/stage/bin"
DEMO="$ROOT/tools/probehost/demo"

for program in qn_commands_prompt probehost sim_bit; do
  if [[ ! -x "$BIN/$program" ]]; then
    echo "demo: $BIN/$program is not built (run scripts/build.sh first)" >&2
    exit 1
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qn-demo.XXXXXX")"
SERVER_PID=""
cleanup() {
  if [[ -n "$SERVER_PID" ]]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A port of 127.0.0.1 on which nothing listens now, below the kernel's
# ephemeral range, so that no server bound to port 0 is given it before
# ours listens.
free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 12000))
    if ! listening "$port"; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The port may be taken between the choice and the start: try a few.
PORT=""
for attempt in 1 2 3 4 5; do
  candidate="$(free_port)" || break
  rate=()
  if ((WINDOW)); then rate=(--tck-rate 1000000); fi
  "$BIN/probehost" -r -f 0 -s "$candidate" --chain "$DEMO/chain.json" \
    --scan-log "$WORK/scan.log" --max-seconds 3600 "${rate[@]}" &
  SERVER_PID=$!
  for _ in $(seq 1 50); do
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
    if listening "$candidate"; then PORT="$candidate"; break; fi
    sleep 0.1
  done
  [[ -n "$PORT" ]] && break
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
done
if [[ -z "$PORT" ]]; then
  echo "demo: probehost did not start" >&2
  exit 1
fi
echo "probehost (pid $SERVER_PID) serves the chain of $DEMO/chain.json on 127.0.0.1:$PORT"

if ! "$BIN/sim_bit" -device varkel_20 -o "$WORK/demo.bit"; then
  echo "demo: sim_bit could not write demo.bit" >&2
  exit 1
fi
rc=0
if ((WINDOW)); then
  # The window's server dialog reads its rows from HOME's settings.ini.
  mkdir -p "$WORK/home/.korvane/Scrivet"
  printf '%s\n' "##Debug Server Setting" "Cable Mode=KV-LINK-FT(Remote)" \
    "IP/Domain=IPv4/IPv6-demo-127.0.0.1-$PORT-;" "Server Name=demo" >"$WORK/home/.korvane/Scrivet/settings.ini"
  echo "download window: add $WORK/demo.bit, then Run"
  (cd "$WORK" && HOME="$WORK/home" "$BIN/qn_commands_prompt" -log "$WORK/demo.log" -download </dev/null) || rc=$?
  exit "$rc"
fi
(cd "$WORK" && QN_DEMO_HOST="127.0.0.1:$PORT" QN_DEMO_LOG="$WORK/demo.log" QN_DEMO_SCAN_LOG="$WORK/scan.log" \
  "$BIN/qn_commands_prompt" -log "$WORK/demo.log" "$DEMO/demo.tcl" </dev/null) || rc=$?

# The session printed the last scans before its closing line; a failed one
# ended before, so they are shown here.
if ((rc != 0)); then
  echo
  echo "last scans seen by the simulated chain:"
  tail -n 8 "$WORK/scan.log" 2>/dev/null | cut -c1-100 || true
fi
exit "$rc"
