#!/usr/bin/env bash
# Builds the stack's and the engine's tests with ThreadSanitizer and runs those labelled unit (among them the
# mixer's and the presence tables' sharing between threads). The Qt side's tests are not built: they run in Qt's
# and glib's uninstrumented threads; the tests of programs not built are left out by the label.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan "$@"
cmake --build --preset tsan --target stack_engine_tests
ctest --preset tsan --parallel "$(nproc)" -L '^unit$'
