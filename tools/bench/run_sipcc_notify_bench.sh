#!/usr/bin/env bash
# Builds the release preset and measures 10,000 SIP-CC NOTIFYs through the client to its delegate.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target sipcc_notify_bench
# The machine's load, as the figures depend on it.
echo "load average before: $(cat /proc/loadavg)"
build/release/tools/bench/sipcc_notify_bench "$@"
echo "load average after: $(cat /proc/loadavg)"
