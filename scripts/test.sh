#!/usr/bin/env bash
# Installs what the tests need, checks the format, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
