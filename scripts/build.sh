#!/usr/bin/env bash
# Sets up the machine (missing Debian packages), configures and builds.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# QN_TARGETS: the targets to build (default: everything); scripts/run.sh
# sets it to qn_programs, the programs and the installation tree alone.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
shift || true
bash "$ROOT/scripts/setup.sh"
if [[ ! -f "$BUILD/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"
fi
TARGETS=()
if [[ -n "${QN_TARGETS:-}" ]]; then
  read -r -a words <<<"$QN_TARGETS"
  TARGETS=(--target "${words[@]}")
fi
cmake --build "$BUILD" --parallel "$(nproc)" "${TARGETS[@]}"
