#!/usr/bin/env bash
# Builds the release preset and measures the mixer thread's CPU per second of call audio beside ffmpeg doing the same
# codec work; the seconds of audio per measurement and one codec (PCMU, PCMA, GSM, G722, G726-32) may be given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target mixer_bench
exec build/release/tools/bench/mixer_bench "$@"
