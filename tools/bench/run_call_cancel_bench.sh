#!/usr/bin/env bash
# Builds the release preset and runs the cancelled-calls benchmark (SIPp ringing and cancelling calls at the phone
# core and at baresip); the number of calls may be given (100 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target call_cancel_bench
exec build/release/tools/bench/call_cancel_bench "$@"
