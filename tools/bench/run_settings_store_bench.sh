#!/usr/bin/env bash
# Builds the release preset and measures the settings store's start-up, its memory and the block-list walk.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target settings_store_bench
exec build/release/tools/bench/settings_store_bench "$@"
