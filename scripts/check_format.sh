#!/usr/bin/env bash
# Fails, naming each file and line, when a C/C++ file the repository tracks differs from what clang-format makes of it.
# Formatting the tree: git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 50 clang-format-14 --dry-run -Werror
