#!/usr/bin/env bash
# Builds the release preset and measures the CPU time per frame of every audio codec beside FFmpeg's; a frame count
# per measurement may be given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target codec_bench
exec build/release/tools/bench/codec_bench "$@"
