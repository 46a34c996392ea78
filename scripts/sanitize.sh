#!/usr/bin/env bash
# Builds the unit tests of the core libraries twice, once with
# AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on) and once
# with ThreadSanitizer, and runs them through ctest.  Exits non-zero when a
# test fails or when any sanitizer report was written: address, leak and
# thread reports go to <build>/sanitizer-logs (child processes included, so a
# test that ignores a child's exit status still fails the run); the
# undefined-behaviour checks stop the process and are also looked for in the
# tests' output.
#
# Usage: scripts/sanitize.sh [asan] [tsan]      (default: both)
# Environment:
#   QN_SANITIZE_JOBS     build and test parallelism (default: nproc, at most 8)
#   QN_SANITIZE_TARGETS  space-separated test targets replacing both default sets
#                        (every test program already built in the folder runs)
#   QN_SANITIZE_PREFIX   build folders are <prefix>-asan / <prefix>-tsan
#                        (default: <repo>/build)
# Reports inside Tcl, Qt or system libraries only are suppressed through
# tools/sanitize/*.supp.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUPP="$ROOT/tools/sanitize"
PREFIX="${QN_SANITIZE_PREFIX:-$ROOT/build}"
JOBS="${QN_SANITIZE_JOBS:-$(nproc)}"
if ((JOBS > 8)); then JOBS=8; fi

# The unit tests of the core libraries and the console tests that run the
# built programs (the real start-up, command table, Tcl and SQLite inside one
# process).  No window tests: they need an X server and add only Qt.
# Memory errors, leaks and undefined behaviour: command layer, messages/log,
# registry and interpreters, line editor, crypto, bit readers, SVF engine
# and cable link, svf2zep, the eye-analysis core (its comparison scripts run
# the instrumented eyecore_probe).
ASAN_TARGETS="test_command_table test_commands_console test_console_main
  test_options test_registry test_registry_shutdown test_messages test_log
  test_line_editor test_console_shell test_crypto test_hmac test_bitread
  qn_engine_tests qn_svf_interp_tests qn_svf_interp_console_tests
  qn_link_unit_tests qn_link_console_tests svf2zep_unit_tests svf2zep_console_tests
  qn_eyecore_tests eyecore_probe"
# Races: the code that runs on more than one thread (per-thread interpreters,
# message and log output, the registry, the engine and the cable link, and
# program_svf's segment count beside its play, into probehost, and the
# windows' worker: its jobs, stop requests and results against the simulated
# server, the log bridge, and the windows' cable-job runner; no X server
# needed).
TSAN_TARGETS="test_command_table test_commands_console test_options test_registry
  test_registry_shutdown test_messages test_log test_console_shell
  qn_engine_tests qn_svf_interp_tests qn_link_unit_tests qn_link_console_tests
  qn_engine_sim_tests probehost test_download_worker test_cable_job"

variants=("$@")
if ((${#variants[@]} == 0)); then variants=(asan tsan); fi

failed=()
for v in "${variants[@]}"; do
  case "$v" in
    asan) flags="address,undefined"; targets="${QN_SANITIZE_TARGETS:-$ASAN_TARGETS}" ;;
    tsan) flags="thread"; targets="${QN_SANITIZE_TARGETS:-$TSAN_TARGETS}" ;;
    *) echo "sanitize: unknown variant '$v' (asan or tsan)" >&2; exit 2 ;;
  esac
  build="$PREFIX-$v"
  logs="$build/sanitizer-logs"
  echo "==== sanitize: $v ($flags) in $build"
  # -O1 with line tables only: quick to compile, stacks still name lines.
  # GCC's maybe-uninitialized warnings are unreliable under instrumentation.
  cmake -S "$ROOT" -B "$build" -G Ninja -DQN_SANITIZE="$flags" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DCMAKE_CXX_FLAGS="-Wno-maybe-uninitialized" >/dev/null
  read -r -a target_list <<<"$(echo $targets)"
  ninja -C "$build" -j "$JOBS" "${target_list[@]}"

  rm -rf "$logs"
  mkdir -p "$logs"
  common="log_path=$logs/report:print_stacktrace=1"
  export UBSAN_OPTIONS="$common:halt_on_error=1:suppressions=$SUPP/ubsan.supp"
  export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
  if [[ "$v" == asan ]]; then
    export ASAN_OPTIONS="$common:detect_leaks=1:halt_on_error=1:suppressions=$SUPP/asan.supp"
    unset TSAN_OPTIONS
  else
    export TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp"
    unset ASAN_OPTIONS
  fi

  # Only the built programs run: the rest show up as <exe>_NOT_BUILT.
  status=0
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$JOBS" \
        -E '_NOT_BUILT$|^fuzz_' || status=$?

  # Reports written through log_path (every process, children included) ...
  reports=()
  while IFS= read -r -d '' f; do
    if [[ -s "$f" ]]; then reports+=("$f"); fi
  done < <(find "$logs" -type f -print0)
  if ((${#reports[@]})); then
    echo "==== sanitize: $v wrote ${#reports[@]} report(s):"
    for f in "${reports[@]}"; do
      echo "---- $f"
      cat "$f"
    done
    status=1
  fi
  # ... and those printed on a test's own output, which is where the
  # undefined-behaviour checks of the combined address build write.
  last="$build/Testing/Temporary/LastTest.log"
  pattern='runtime error: |^SUMMARY: [A-Za-z]+Sanitizer|^WARNING: ThreadSanitizer|==[0-9]+==ERROR: '
  if [[ -f "$last" ]] && grep -Eq "$pattern" "$last"; then
    echo "==== sanitize: $v reports in test output ($last):"
    grep -En "$pattern" "$last" | head -50
    status=1
  fi
  if ((status != 0)); then
    failed+=("$v")
  else
    echo "==== sanitize: $v clean"
  fi
done

if ((${#failed[@]})); then
  echo "sanitize: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "sanitize: all clean (${variants[*]})"
