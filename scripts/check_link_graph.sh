#!/usr/bin/env bash
# Link-graph check: reads the target graph that `cmake --graphviz` writes and
# fails when libraries link each other in a circle (A links B, B links ... A).
#
# Usage: scripts/check_link_graph.sh FILE.dot
#        scripts/check_link_graph.sh --configure [source tree] [scratch dir]
# The second form configures the source tree (default: this checkout) into a
# scratch build folder (default: a new temporary one, removed afterwards)
# only to write the graph, then checks it.
set -euo pipefail
if [[ "${1:-}" == "--configure" ]]; then
  SRC="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
  if [[ -n "${3:-}" ]]; then
    SCRATCH="$3"
    mkdir -p "$SCRATCH"
  else
    SCRATCH="$(mktemp -d)"
    trap 'rm -rf "$SCRATCH"' EXIT
  fi
  if ! cmake -S "$SRC" -B "$SCRATCH/build" -G Ninja --graphviz="$SCRATCH/graph/links.dot" \
      >"$SCRATCH/configure.log" 2>&1; then
    echo "check_link_graph: cmake could not configure $SRC (log: $SCRATCH/configure.log)"
    tail -20 "$SCRATCH/configure.log" >&2
    exit 2
  fi
  DOT="$SCRATCH/graph/links.dot"
else
  DOT="${1:?usage: check_link_graph.sh FILE.dot | --configure [source tree] [scratch dir]}"
fi
exec python3 - "$DOT" <<'PY'
import re
import sys

NODE = re.compile(r'^\s*"(\w+)"\s*\[\s*label\s*=\s*"([^"]*)"(.*)\];')
EDGE = re.compile(r'^\s*"(\w+)"\s*->\s*"(\w+)"')

label = {}
shape = {}
edges = {}
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        m = NODE.match(line)
        if m:
            label[m.group(1)] = m.group(2).replace("\\n", "")
            s = re.search(r'shape\s*=\s*(\w+)', m.group(3))
            shape[m.group(1)] = s.group(1) if s else ""
            continue
        m = EDGE.match(line)
        if m:
            edges.setdefault(m.group(1), set()).add(m.group(2))

# Depth-first walk; a node met again while still on the path closes a circle.
WHITE, GREY, BLACK = 0, 1, 2
colour = {n: WHITE for n in label}
path = []
circle = None


def walk(n):
    global circle
    colour[n] = GREY
    path.append(n)
    for m in sorted(edges.get(n, ()), key=lambda x: label.get(x, x)):
        if circle:
            break
        if colour.get(m, WHITE) == GREY:
            circle = path[path.index(m):] + [m]
        elif colour.get(m, WHITE) == WHITE:
            walk(m)
    path.pop()
    colour[n] = BLACK


for n in sorted(label, key=lambda x: label[x]):
    if colour[n] == WHITE and not circle:
        walk(n)

links = sum(len(v) for v in edges.values())
if circle:
    print("check_link_graph: link circle: " + " -> ".join(label.get(n, n) for n in circle))
    sys.exit(1)
print(f"check_link_graph: {len(label)} targets, {links} links, no circle")
PY
