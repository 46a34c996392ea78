# Sourced by the side-by-side benches. build_of WHAT prints a build folder:
# WHAT itself when it is a folder, else the commit WHAT built in a worktree of
# its own under $OUT (targets $TARGETS; one the commit lacks is reported as
# missing and left out). Needs REPO, OUT and TARGETS set.
build_of() {
  local what="$1"
  if [[ -d "$what" ]]; then
    (cd "$what" && pwd)
    return
  fi
  local commit tree
  commit="$(git -C "$REPO" rev-parse --short "$what^{commit}")"
  tree="$OUT/tree.$commit"
  if [[ ! -d "$tree" ]]; then
    git -C "$REPO" worktree add --detach "$tree" "$commit" >&2
  fi
  cmake -S "$tree" -B "$tree/build" -G Ninja >&2
  local t
  for t in "${TARGETS[@]}"; do
    cmake --build "$tree/build" --parallel 4 --target "$t" >&2 || echo "no $t in $commit" >&2
  done
  echo "$tree/build"
}
