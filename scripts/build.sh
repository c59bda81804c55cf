#!/usr/bin/env bash
# Installs what the build needs and builds the program for use and for benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
