#!/usr/bin/env bash
# Builds the release preset and measures the recordings browser's reload beside find over the same folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target recordings_list_bench
exec build/release/tools/bench/recordings_list_bench "$@"
