#!/usr/bin/env bash
# Builds the release preset and times the repaints of the skinned window and of the window kit under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target skin_repaint_bench picture_resources
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1600x1200x24" build/release/tools/bench/skin_repaint_bench "$@"
