#!/usr/bin/env bash
# Sets up, builds, checks the include layering and the windows' job owners
# and runs every test (windows under a virtual X server).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QN_BUILD:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" "$BUILD"
bash "$ROOT/scripts/check_layers.sh" "$ROOT"
bash "$ROOT/scripts/check_job_owner.sh" "$ROOT"
cd "$BUILD"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
[[ "${QN_SKIP_SANITIZE:-0}" == 1 ]] || QN_SANITIZE_PREFIX="$PWD" bash "$ROOT/scripts/sanitize.sh"
