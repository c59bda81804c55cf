#!/usr/bin/env bash
# Builds the release preset and measures the call sound device's latency beside pacat and parec on a private server.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target sound_latency_bench
exec build/release/tools/bench/sound_latency_bench
