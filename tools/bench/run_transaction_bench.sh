#!/usr/bin/env bash
# Builds the release preset and runs the transaction benchmark: MESSAGE and SUBSCRIBE under SIPp at the stack, at the
# bare and the libosip2 responder floors and at baresip, each rate one after the other in one run.
#   run_transaction_bench.sh [--cores STACK,BARESIP,SIPP] [--seconds N] [rate...]
# --cores pins the stack (and the floors), baresip and SIPp each to the core given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target transaction_bench
exec build/release/tools/bench/transaction_bench "$@"
