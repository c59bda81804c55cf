#!/usr/bin/env bash
# Builds the release preset and runs the OPTIONS benchmark (stack against baresip under SIPp); rates may be given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target options_responder_bench
exec build/release/tools/bench/options_responder_bench "$@"
