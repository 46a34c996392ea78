#!/usr/bin/env bash
# Digest of what the SPI flash roads and the SPI SVF and vector generators
# write: runs their test programs with their scratch folders kept, then
# prints one line per file they left (SVF, vector, ZEP, bin, hex and the
# simulated target's scan logs) as "sha256 name", sorted.  Two builds whose
# digests agree wrote the same bytes and shifted the same scans.  The
# simulated flash's dumps (*dump.bin) are left out: a test that plays
# against a flash busy for a time leaves a dump that depends on how far the
# player got when it stopped, and the tests compare the dumps themselves.
#
# Usage: scripts/spi_output_digest.sh <build dir> > digest.txt
#        diff before.txt after.txt
set -euo pipefail
BUILD="$(cd "${1:?build dir}" && pwd)"
PROGRAMS=(qn_spi_flash_cmds_tests qn_spi_flash_port_tests qn_spi_bridge_svf_tests qn_spi_svf_gen_tests
          qn_spi_svf_sim_tests qn_svfgen_gen_tests qn_svfgen_nw_tests qn_svfgen_sim_tests
          qn_svfgen_targets_sim_tests qn_bit2vec_tests qn_bit_to_vec_console_tests
          qn_nw2_bit_to_vec_console_tests test_download_sim test_download_nw2_sim test_download_nw2_modes_sim
          test_spi_flash_poll test_nw2_helpers qn_flash_queries_tests)
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
for p in "${PROGRAMS[@]}"; do
  [[ -x "$BUILD/tests/$p" ]] || { echo "missing $BUILD/tests/$p" >&2; exit 1; }
  echo "$p"
done | xargs -P 3 -I{} bash -c 'mkdir -p "$1/{}" && cd "$1/{}" && TMPDIR="$1/{}" QN_KEEP_TEMP=1 \
  "$2/tests/{}" --gtest_brief=1 > "$1/{}.out" 2>&1 || { echo "{} failed (its files are missing below):" >&2;
  grep -A8 "Failure" "$1/{}.out" | head -40 >&2; }' _ "$SCRATCH" "$BUILD"
cd "$SCRATCH"
find . -type f ! -name '*dump.bin' \( -iname '*.svf' -o -iname '*.vec' -o -iname '*.zep' -o -iname '*.bin' -o -iname '*.hex' \
  -o -iname '*.mcs' -o -name 'scan.log' -o -name '*scan*.log' \) -print0 |
  xargs -0 -r sha256sum | awk '{n = $2; sub(/.*\//, "", n); print $1, n}' | sort
