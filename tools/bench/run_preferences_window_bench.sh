#!/usr/bin/env bash
# Builds the release preset and times the preferences window's first showing and the trace window's appends under
# Xvfb, with a private PulseAudio server.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target preferences_window_bench picture_resources
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1600x1200x24" build/release/tools/bench/preferences_window_bench "$@"
