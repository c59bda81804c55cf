#!/usr/bin/env bash
# Builds the tsan preset and runs the tests labelled unit under ThreadSanitizer; without such labels, every test the
# preset selects.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan
cmake --build --preset tsan
if ctest --preset tsan -N -L '^unit$' | grep -q '^Total Tests: [1-9]'; then
  ctest --preset tsan -L '^unit$'
else
  ctest --preset tsan
fi
