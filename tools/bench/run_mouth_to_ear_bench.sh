#!/usr/bin/env bash
# Builds the release preset and measures mouth to ear through kamailio: the phone core calling baresip beside baresip
# calling baresip on one private sound server; the number of calls per side may be given (10 by default).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target mouth_to_ear_bench
exec build/release/tools/bench/mouth_to_ear_bench "$@"
