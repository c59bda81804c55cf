#!/usr/bin/env bash
# Builds the release preset and runs the start-up benchmark: the program beside twinkle (Debian's twinkle, Qt 5),
# from exec to the mapped window and to kamailio's 200 to the REGISTER, resident memory 10 s later and Ctrl+Q to exit,
# as ratios. The number of runs may be given (3 by default). Needs Xvfb, xdotool, dbus-daemon, python3-dbusmock,
# kamailio and twinkle.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target startup_bench tavrinolex
exec build/release/tools/bench/startup_bench "$PWD/build/release/Tavrinolex/tavrinolex" "$@"
