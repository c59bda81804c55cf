#!/usr/bin/env bash
# Builds the release preset and measures the update from the check to the relaunch beside curl, openssl and tar.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target upgrade_bench
echo "load average before: $(cat /proc/loadavg)"
build/release/tools/bench/upgrade_bench "$@"
echo "load average after: $(cat /proc/loadavg)"
