#!/usr/bin/env bash
# Installs what the tests need and checks the format; builds the release preset with gcc and the asan preset with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors in both), runs clang-tidy over the project's
# sources and every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
cmake --preset release
cmake --build --preset release
cmake --preset asan
cmake --build --preset asan
scripts/check_tidy.sh build/asan
ctest --preset asan
