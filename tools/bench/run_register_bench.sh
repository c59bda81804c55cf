#!/usr/bin/env bash
# Builds the release preset and runs the registration benchmark (the SIP manager beside baresip, both registering 5
# accounts with kamailio); the seconds of refreshes may be given (90 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target register_bench
exec build/release/tools/bench/register_bench "$@"
