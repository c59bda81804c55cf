#!/usr/bin/env bash
# Builds the release preset and runs the transfer benchmark (a SIPp transferor referring its call to a SIPp callee,
# at the phone core and at baresip); the number of transfers may be given (20 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target call_transfer_bench
exec build/release/tools/bench/call_transfer_bench "$@"
