#!/usr/bin/env bash
# Builds the release preset and measures the recordings browser's reload beside find over the same folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target recordings_list_bench
# The machine's load, as the figures depend on it.
echo "load average before: $(cat /proc/loadavg)"
build/release/tools/bench/recordings_list_bench "$@"
echo "load average after: $(cat /proc/loadavg)"
