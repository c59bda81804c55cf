#!/usr/bin/env bash
# Builds the release preset and measures one call-history write with a full history and 5 accounts.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target history_write_bench
exec build/release/tools/bench/history_write_bench "$@"
