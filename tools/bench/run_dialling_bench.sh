#!/usr/bin/env bash
# Builds the release preset and runs the dialling benchmark: the program beside twinkle in the same call to baresip
# through the same kamailio, CPU time and resident memory over an idle span and over a call with the window shown, and
# the call action to the INVITE, as ratios. Options: --seconds N (each span, 60 by default), --clicks N (calls whose
# INVITE is timed, 3 by default). Needs Xvfb, xdotool, dbus-daemon, python3-dbusmock, pulseaudio, kamailio, baresip
# and twinkle.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
cmake --preset release >/dev/null && cmake --build --preset release --target dialling_bench tavrinolex
exec build/release/tools/bench/dialling_bench "$PWD/build/release/Tavrinolex/tavrinolex" "$@"
