#!/usr/bin/env bash
# Runs the marked examples of Markdown files and checks that they print what
# the text says.
#
#   tests/docs/run_examples.sh BIN_FOLDER FILE.md...
#
# An example is a fenced block right after a line "<!-- example -->".  In it
#   $ COMMAND          runs COMMAND with bash in the file's session folder;
#                      a COMMAND ending in "&" keeps running in the background
#                      until the file is done (a server: the next line waits
#                      until the port it names listens);
#   qn > LINE          after "$ qn_commands_prompt ...": a line typed at the
#                      console; the console's lines are given to it together,
#                      on standard input;
#   ...                stands for lines left out;
#   any other line     is a line the command before prints: it must appear in
#                      that command's output (standard output and error), in
#                      the order of the text, as a part of an output line.
# A command fails the example when it ends with a non-zero status, unless its
# expected lines include "(exit status N)" with that status.
#
# Each file runs in a fresh folder with a fresh HOME, BIN_FOLDER first on
# PATH.  Port 5555 in the examples stands for a port the runner picks free, so
# that runs side by side do not meet.  Exit status 0 when every example of
# every file printed what it says, 1 otherwise (each failure is named).
set -uo pipefail
if (($# < 2)); then
  echo "usage: run_examples.sh BIN_FOLDER FILE.md..." >&2
  exit 2
fi
BIN="$(cd "$1" && pwd)" || exit 2
shift
failures=0
PIDS=()

stop_background() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  PIDS=()
}
trap stop_background EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
  local port
  for _ in $(seq 1 200); do
    # Below the kernel's ephemeral range: no server another test binds to
    # port 0 is given it before ours listens.
    port=$((20000 + RANDOM % 12000))
    if ! listening "$port"; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# check NAME OUTPUT_FILE STATUS EXPECTED_LINES...: the expected lines appear
# in order; the status is 0 or the one the text names.
check() {
  local name="$1" out="$2" status="$3"
  shift 3
  local want_status=0 line
  local -a expected=()
  for line in "$@"; do
    if [[ "$line" =~ ^\(exit\ status\ ([0-9]+)\)$ ]]; then
      want_status="${BASH_REMATCH[1]}"
    else
      expected+=("$line")
    fi
  done
  local ok=1
  if [[ "$status" != "$want_status" ]]; then
    echo "FAIL $name: exit status $status, the text says $want_status"
    ok=0
  fi
  local -a got=()
  mapfile -t got <"$out"
  local i=0 e
  for e in "${expected[@]}"; do
    while ((i < ${#got[@]})) && [[ "${got[$i]}" != *"$e"* ]]; do ((i++)); done
    if ((i >= ${#got[@]})); then
      echo "FAIL $name: no line with: $e"
      ok=0
      break
    fi
    ((i++))
  done
  if ((!ok)); then
    echo "---- output of $name:"
    cat "$out"
    echo "----"
    ((failures++))
  fi
}

run_file() {
  local md="$1"
  local work
  work="$(mktemp -d "${TMPDIR:-/tmp}/qn-examples.XXXXXX")"
  mkdir -p "$work/home"
  local port
  port="$(free_port)" || { echo "FAIL $md: no free port"; ((failures++)); return; }
  local -a lines=()
  mapfile -t lines <"$md"
  local n=${#lines[@]} i=0 block=0
  while ((i < n)); do
    if [[ "${lines[$i]}" != "<!-- example -->" ]]; then
      ((i++))
      continue
    fi
    ((i++))
    [[ "${lines[$i]:-}" == '```'* ]] || { echo "FAIL $md:$((i + 1)): a marked example without a fenced block"; ((failures++)); continue; }
    ((i++))
    ((block++))
    local start=$i
    local -a body=()
    while ((i < n)) && [[ "${lines[$i]}" != '```'* ]]; do
      body+=("${lines[$i]//5555/$port}")
      ((i++))
    done
    ((i++))
    run_block "$md:$((start))" "$work" "$port" "${body[@]}"
  done
  stop_background
  rm -rf "$work"
}

# Runs one block's commands in order.
run_block() {
  local where="$1" work="$2" port="$3"
  shift 3
  local -a body=("$@")
  local k=0 m=${#body[@]}
  while ((k < m)); do
    local line="${body[$k]}"
    if [[ "$line" != '$ '* ]]; then
      if [[ -n "${line// /}" ]]; then
        echo "FAIL $where: output line before any command: $line"
        ((failures++))
      fi
      ((k++))
      continue
    fi
    local cmd="${line#\$ }"
    ((k++))
    local -a input=() expected=()
    while ((k < m)) && [[ "${body[$k]}" != '$ '* ]]; do
      local l="${body[$k]}"
      if [[ "$l" == 'qn > '* ]]; then
        input+=("${l#qn > }")
      elif [[ "$l" != "..." && -n "${l// /}" ]]; then
        expected+=("$l")
      fi
      ((k++))
    done
    local out="$work/.out"
    local status=0
    if [[ "$cmd" == *'&' ]]; then
      (cd "$work" && HOME="$work/home" PATH="$BIN:$PATH" exec bash -c "exec ${cmd%&}") >"$work/.background.${#PIDS[@]}" 2>&1 &
      PIDS+=($!)
      if [[ "$cmd" == *"$port"* ]]; then
        for _ in $(seq 1 100); do
          listening "$port" && break
          sleep 0.05
        done
      else
        sleep 0.2
      fi
      continue
    fi
    if ((${#input[@]})); then
      printf '%s\n' "${input[@]}" | (cd "$work" && HOME="$work/home" PATH="$BIN:$PATH" timeout 120 bash -c "$cmd") \
        >"$out" 2>&1 || status=$?
    else
      (cd "$work" && HOME="$work/home" PATH="$BIN:$PATH" timeout 120 bash -c "$cmd" </dev/null) >"$out" 2>&1 || status=$?
    fi
    check "$where: $cmd" "$out" "$status" "${expected[@]}"
  done
}

for md in "$@"; do
  if [[ ! -f "$md" ]]; then
    echo "FAIL $md: no such file"
    ((failures++))
    continue
  fi
  run_file "$md"
done
if ((failures)); then
  echo "$failures example(s) failed"
  exit 1
fi
echo "every example printed what the text says"
exit 0
