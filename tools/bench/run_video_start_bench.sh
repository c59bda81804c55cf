#!/usr/bin/env bash
# Builds the release preset and times the first media start (which opens the video codecs) beside later starts,
# for QCIF, CIF and 4CIF, each in a process of its own; the number of later starts may be given.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target video_start_bench
for format in 0 1 2; do
  build/release/tools/bench/video_start_bench "$format" "$@" | grep '^format'
done
