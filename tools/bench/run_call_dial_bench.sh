#!/usr/bin/env bash
# Builds the release preset and runs the dialling benchmark (the phone core beside baresip, each calling a SIPp
# callee); the number of calls may be given (20 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target call_dial_bench
exec build/release/tools/bench/call_dial_bench "$@"
