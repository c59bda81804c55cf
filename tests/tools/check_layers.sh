#!/bin/sh
# Fails when a folder of the stack includes a header of a folder above it, or holds code in a folder the layer
# list does not place. The list is the numbered one in <source dir>/README.md, top first.
#   check_layers.sh <source dir>   check a tree
#   check_layers.sh --self-test    show on small trees of its own that a fault is caught and named
set -eu

# Prints "folder rank" for each listed layer; the top gets the highest rank.
layer_ranks() {
  sed -n 's/^[0-9][0-9]*\. `\([A-Za-z0-9_]*\)\/`.*/\1/p' "$1/README.md" | awk '{ folders[NR] = $1 } END { for (i = 1; i <= NR; i++) print folders[i], NR - i + 1 }'
}

check_tree() {
  root=$1
  [ -f "$root/README.md" ] || { echo "$root/README.md: no layer list"; return 1; }
  ranks=$(layer_ranks "$root")
  [ -n "$ranks" ] || { echo "$root/README.md: no layer list"; return 1; }
  status=0
  for dir in "$root"/*/; do
    folder=$(basename "$dir")
    if ! printf '%s\n' "$ranks" | grep -q "^$folder "; then
      echo "$folder/: not placed in the layer list of $root/README.md"
      status=1
    fi
  done
  # Every include of a listed folder other than the file's own, checked against the file's folder.
  found=$(cd "$root" && find . -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort |
    while read -r file; do
      grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" | sed "s|^|$file:|" || true
    done | awk -v ranks="$ranks" '
      BEGIN {
        count = split(ranks, entries, "\n")
        for (i = 1; i <= count; i++) { split(entries[i], entry, " "); rank[entry[1]] = entry[2] }
      }
      {
        split($0, part, ":"); file = part[1]; line = part[2]
        split(file, path, "/"); own = path[1]
        match($0, /"[^"\/]*\//); target = substr($0, RSTART + 1, RLENGTH - 2)
        header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
        if (target != own && (target in rank) && (own in rank) && rank[target] > rank[own])
          printf "%s:%s: includes \"%s\", but %s/ lies above %s/\n", file, line, header, target, own
      }')
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    status=1
  fi
  return $status
}

# A tree of three layers; the caller adds its fault.
make_fixture() {
  mkdir -p "$1/top" "$1/middle" "$1/bottom"
  printf '1. `top/`: the top\n2. `middle/`: between\n3. `bottom/`: the bottom\n' > "$1/README.md"
  printf '#include "middle/middle.h"\n#include "bottom/bottom.h"\n' > "$1/top/top.cpp"
  printf '#include "bottom/bottom.h"\n#include "sipua/sipua.h"\n' > "$1/middle/middle.h"
  printf '#include <vector>\n' > "$1/bottom/bottom.h"
}

# Runs the check on a fixture: $1 the expected exit (0 or 1), $2 a text its output must hold, $3 the fault.
expect() {
  tree=$(mktemp -d)
  make_fixture "$tree"
  (cd "$tree" && sh -c "$3")
  set +e
  output=$(check_tree "$tree")
  result=$?
  set -e
  rm -rf "$tree"
  if [ "$result" -ne "$1" ] || ! printf '%s\n' "$output" | grep -qF -- "$2"; then
    echo "self-test failed for: $3"
    echo "expected exit $1 and \"$2\", got exit $result and:"
    printf '%s\n' "$output"
    return 1
  fi
}

self_test() {
  expect 0 "" "true"
  expect 1 'bottom/low.cpp:2: includes "top/top.h", but top/ lies above bottom/' \
    "printf '#include \"bottom/bottom.h\"\n#include \"top/top.h\"\n' > bottom/low.cpp"
  expect 1 'middle/middle.h:3: includes "top/x.h", but top/ lies above middle/' \
    "printf '#  include \"top/x.h\"\n' >> middle/middle.h"
  expect 1 'stray/: not placed in the layer list' "mkdir stray && touch stray/stray.cpp"
  echo "self-test passed"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") echo "usage: $0 <source dir> | --self-test" >&2; exit 2 ;;
  *) check_tree "$1" && echo "layers in order: $1" ;;
esac
