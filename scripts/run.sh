#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and starts the program; its arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/release/Tavrinolex/tavrinolex "$@"
