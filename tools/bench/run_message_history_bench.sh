#!/usr/bin/env bash
# Builds the release preset and measures the message history with 100,000 rows and its single-row commits.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target message_history_bench
exec build/release/tools/bench/message_history_bench "$@"
