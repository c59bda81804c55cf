#!/bin/sh
# Fails when a file includes a header from the src/ folder of another library: what lies in <library>/src/ is
# private to <library>/ (its public headers are included as "<library>/<header>.h").
#   check_private_includes.sh <source dir>   check a tree (build folders and .git left out)
#   check_private_includes.sh --self-test    show on small trees of its own that a fault is caught and named
set -eu

# Prints "file:line:header" for every quoted include that names a src/ folder or climbs with "..".
candidate_includes() {
  (cd "$1" && grep -rn --include='*.cpp' --include='*.h' --include='*.c' --exclude-dir=.git --exclude-dir='build*' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\(src/\|\.\./\)[^"]*"' . |
    sed 's|^\./||; s|^\([^:]*\):\([0-9]*\):[^"]*"\([^"]*\)".*|\1:\2:\3|' | sort || true)
}

check_tree() {
  root=$(cd "$1" && pwd)
  found=$(candidate_includes "$root" | while IFS=: read -r file line header; do
    # The header as found beside the including file, and as found from the root of the tree.
    for resolved in "$(dirname "$file")/$header" "$header"; do
      path=$(realpath -m --relative-to="$root" "$root/$resolved")
      [ -e "$root/$path" ] || continue
      case "$path" in
        */src/*) owner=${path%%/src/*} ;;
        *) continue ;;
      esac
      case "$file" in
        "$owner"/*) ;;
        *) echo "$file:$line: includes \"$header\", which is private to $owner/" ;;
      esac
      break
    done
  done)
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    return 1
  fi
}

# Two libraries with their private folders and a test folder; the caller adds its fault.
make_fixture() {
  mkdir -p "$1/one/src/part" "$1/two/src" "$1/tests"
  printf '#pragma once\n' > "$1/one/one.h"
  printf '#pragma once\n' > "$1/one/src/part/inner.h"
  printf '#include "one/one.h"\n#include "part/inner.h"\n#include "../one.h"\n' > "$1/one/src/part/inner.cpp"
  printf '#include "one/src/part/inner.h"\n' > "$1/one/src/own_path.cpp"
  printf '#pragma once\n#include "one/one.h"\n' > "$1/two/two.h"
  printf '#include "two/two.h"\n' > "$1/two/src/two.cpp"
  printf '#include "one/one.h"\n#include "two/two.h"\n' > "$1/tests/use_test.cpp"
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
  expect 1 'two/src/two.cpp:2: includes "one/src/part/inner.h", which is private to one/' \
    "printf '#include \"one/src/part/inner.h\"\n' >> two/src/two.cpp"
  expect 1 'two/two.h:3: includes "../one/src/part/inner.h", which is private to one/' \
    "printf '#include \"../one/src/part/inner.h\"\n' >> two/two.h"
  expect 1 'tests/use_test.cpp:1: includes "two/src/two.cpp", which is private to two/' \
    "printf '#include \"two/src/two.cpp\"\n' > tests/use_test.cpp"
  echo "self-test passed"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") echo "usage: $0 <source dir> | --self-test" >&2; exit 2 ;;
  *) check_tree "$1" && echo "no private include crosses a library: $1" ;;
esac
