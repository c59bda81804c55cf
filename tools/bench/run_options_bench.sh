#!/usr/bin/env bash
# Builds the release preset and runs the OPTIONS benchmark (stack against baresip under SIPp).
#   run_options_bench.sh [--cores STACK,BARESIP,SIPP] [--seconds N] [--only-tcp] [rate...]
# --cores pins the stack's threads, baresip and SIPp each to the core given, so that neither side shares a core
# with the load generator or the other side; the load average is printed before and after the run. After the rates
# comes the TCP row (one connection pipelining OPTIONS); --only-tcp runs it alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target options_responder_bench
exec build/release/tools/bench/options_responder_bench "$@"
