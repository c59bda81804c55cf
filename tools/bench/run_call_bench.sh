#!/usr/bin/env bash
# Builds the release preset and runs the call benchmark (stack against baresip, called by SIPp); rates may be given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target call_answer_bench
exec build/release/tools/bench/call_answer_bench "$@"
