#!/usr/bin/env bash
# Builds the release preset and runs the presence benchmark (a new own state to 100 watchers beside kamailio's
# presence server, and the subscription timer with 100 slots on 5 accounts).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target presence_bench
exec build/release/tools/bench/presence_bench "$@"
