#!/bin/sh
# Fails when a folder includes a header of a folder above it, when a .ui layout names such a header for its
# custom widgets, when code lies in a folder no layer list places, or when the subfolders of one folder include
# each other in a cycle. A layer list is the numbered list of folders of a README.md, top first: the one at the
# root orders the tree, one inside a library orders that library's folders (sipua/src/README.md).
# Apart from the layers: tests/ (the tests use every layer; tools/bench may use tests/peers), resources/ (a .ui
# file there is checked as part of the folder whose CMakeLists.txt builds it), scripts/, and plugins/, which reach
# the program only over D-Bus and so include none of its headers.
#   check_layers.sh <source dir>   check a tree (build folders and .git left out)
#   check_layers.sh --self-test    show on small trees of its own that a fault is caught and named
set -eu

# Every file of the tree, build folders and .git left out.
tree_files() {
  (cd "$1" && find . \( -name .git -o -name 'build*' \) -prune -o -type f -print | sed 's|^\./||' | sort)
}

# Prints "L <scope> <folder> <rank>" for each folder of each layer list; the top gets the highest rank. A list
# item names one or more folders, each in backquotes, before its colon.
layer_lists() {
  grep -E '(^|/)README\.md$' "$2" | grep -v '^tests/' | while read -r readme; do
    scope=$(dirname "$readme")
    sed -n 's/^[0-9][0-9]*\. \(`[A-Za-z0-9_/]*\/`\(, `[A-Za-z0-9_/]*\/`\)*\):.*/\1/p' "$1/$readme" |
      awk -v scope="$scope" '
        { items[NR] = $0 }
        END {
          for (i = 1; i <= NR; i++) {
            count = split(items[i], folders, /`(, `)?/)
            for (j = 1; j <= count; j++) if (folders[j] != "") printf "L\t%s\t%s\t%d\n", scope, folders[j], NR - i + 1
          }
        }'
  done
}

# Prints "O <layout> <folder>" for each resources/*.ui that a CMakeLists.txt outside tests/ builds.
layout_owners() {
  grep -E '(^|/)CMakeLists\.txt$' "$2" | grep -v '^tests/' | while read -r list; do
    grep -o 'resources/[A-Za-z0-9_]*\.ui' "$1/$list" | sed "s|^|O\t|; s|\$|\t$(dirname "$list")|" || true
  done
}

# Prints "I <file> <line> <header>" for each quoted include of a source file and each <header> of a .ui file,
# tests/ and scripts/ left out.
includes() {
  grep -E '\.(c|cpp|h|ui)$' "$2" | grep -Ev '^(tests|scripts)/' | (cd "$1" && xargs -r grep -Hn \
    -e '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -e '<header>' || true) |
    sed -n 's|^\([^:]*\):\([0-9]*\):[^"]*"\([^"]*\)".*|I\t\1\t\2\t\3|p; s|^\([^:]*\):\([0-9]*\):.*<header>\([^<]*\)</header>.*|I\t\1\t\2\t\3|p'
}

check_tree() {
  root=$1
  [ -f "$root/README.md" ] || { echo "README.md: no layer list"; return 1; }
  work=$(mktemp -d)
  tree_files "$root" > "$work/files"
  layer_lists "$root" "$work/files" > "$work/records"
  grep -q "^L	\.	" "$work/records" || { rm -rf "$work"; echo "README.md: no layer list"; return 1; }
  layout_owners "$root" "$work/files" >> "$work/records"
  sed 's/^/F\t/' "$work/files" >> "$work/records"
  includes "$root" "$work/files" >> "$work/records"
  found=$(awk -F '\t' -f "$(dirname "$0")/check_layers.awk" "$work/records" | sort -u)
  rm -rf "$work"
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    return 1
  fi
}

# A tree of three layers, the lowest with an ordered library and the middle with a library of concern folders, and
# a layout the lowest builds; the caller adds its fault.
make_fixture() {
  mkdir -p "$1/top" "$1/middle/src/one" "$1/middle/src/two" "$1/bottom/src/upper" "$1/bottom/src/lower" \
    "$1/resources" "$1/tests" "$1/build"
  printf '1. `top/`: the top\n2. `middle/`, `more/`: between\n3. `bottom/`: the bottom\n' > "$1/README.md"
  printf '1. `upper/`: above\n2. `lower/`: below\n' > "$1/bottom/src/README.md"
  printf '#include "middle/middle.h"\n#include "bottom/bottom.h"\n' > "$1/top/top.cpp"
  printf '#pragma once\n' > "$1/top/top.h"
  printf '#include "bottom/bottom.h"\n#include "sipua/sipua.h"\n' > "$1/middle/middle.h"
  printf '#include "one/a.h"\n' > "$1/middle/src/two/b.cpp"
  printf '#include <vector>\n' > "$1/middle/src/one/a.h"
  printf '#include "lower/low.h"\n#include "bottom/bottom.h"\n' > "$1/bottom/src/upper/high.cpp"
  printf '#pragma once\n' > "$1/bottom/src/lower/low.h"
  printf '#include <vector>\n' > "$1/bottom/bottom.h"
  printf 'qt6_wrap_ui(LAYOUT ${CMAKE_SOURCE_DIR}/resources/Panel.ui)\n' > "$1/bottom/CMakeLists.txt"
  printf '<ui>\n <customwidget>\n  <header>bottom/bottom.h</header>\n </customwidget>\n</ui>\n' > "$1/resources/Panel.ui"
  mkdir -p "$1/more" && printf '#include "middle/middle.h"\n' > "$1/more/more.cpp"
  printf '#include "top/top.h"\n' > "$1/tests/top_test.cpp"
  printf '#include "top/top.h"\n' > "$1/build/generated.cpp"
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
    "printf '#  include \"top/x.h\"\n' >> middle/middle.h && touch top/x.h"
  expect 1 'bottom/src/lower/low.h:2: includes "upper/high.h", but bottom/src/upper/ lies above bottom/src/lower/' \
    "printf '#include \"upper/high.h\"\n' >> bottom/src/lower/low.h && touch bottom/src/upper/high.h"
  expect 1 'resources/Panel.ui:3: names "top/top.h" for bottom/, but top/ lies above bottom/' \
    "printf '<ui>\n <customwidget>\n  <header>top/top.h</header>\n </customwidget>\n</ui>\n' > resources/Panel.ui"
  expect 1 'middle/src/one/a.h:2: includes "two/b.h", but middle/src/one/ and middle/src/two/ include each other' \
    "printf '#include \"two/b.h\"\n' >> middle/src/one/a.h && touch middle/src/two/b.h"
  expect 0 "" "printf '1. \`top/\`: the top\n2. \`bottom/up/\`: above the middle\n3. \`middle/\`, \`more/\`: between\n\
4. \`bottom/\`: the bottom\n' > README.md && mkdir bottom/up && printf '#include \"middle/middle.h\"\n' > bottom/up/up.cpp"
  expect 1 'top/top.cpp:3: includes "stray/stray.h", but no layer list places stray/' \
    "mkdir stray && touch stray/stray.h && printf '#include \"stray/stray.h\"\n' >> top/top.cpp"
  expect 1 'stray/: not placed in the layer list of README.md' "mkdir stray && touch stray/stray.cpp"
  expect 1 'plugins/p.cpp:1: includes "bottom/bottom.h", but plugins reach the program only over D-Bus' \
    "mkdir plugins && printf '#include \"bottom/bottom.h\"\n' > plugins/p.cpp"
  echo "self-test passed"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") echo "usage: $0 <source dir> | --self-test" >&2; exit 2 ;;
  *) check_tree "$1" && echo "layers in order: $1" ;;
esac
