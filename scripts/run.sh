#!/usr/bin/env bash
# Sets up, builds and starts the console shell of qn_commands_prompt.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QN_BUILD:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" "$BUILD"
exec "$BUILD/stage/bin/qn_commands_prompt" "$@"
