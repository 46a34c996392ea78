#!/usr/bin/env bash
# Sets up and builds, then runs the demo of the cable link against the
# simulated hardware server (scripts/demo.sh).
#   scripts/run.sh                   build and run the demo
#   scripts/run.sh --shell [words]   build and start the console shell of
#                                    qn_commands_prompt (words go to it)
# Any other words start the console shell with those words, as --shell does.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QN_BUILD:-$ROOT/build}"
QN_TARGETS="${QN_TARGETS:-qn_programs}" bash "$ROOT/scripts/build.sh" "$BUILD"
if [[ $# -eq 0 ]]; then
  QN_BUILD="$BUILD" exec bash "$ROOT/scripts/demo.sh"
fi
if [[ "$1" == "--shell" ]]; then
  shift
fi
exec "$BUILD/stage/bin/qn_commands_prompt" "$@"
