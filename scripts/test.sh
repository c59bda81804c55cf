#!/usr/bin/env bash
# Installs what the tests need, checks the format, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs clang-tidy over the project's sources and then every test; last the unit tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
cmake --preset asan
cmake --build --preset asan
scripts/check_tidy.sh build/asan
ctest --preset asan
scripts/test_tsan.sh
