#!/usr/bin/env bash
# Builds the release preset and runs the dial entry benchmark: an AddressBookEvent over D-Bus and a second start with
# a sip: URL (and the call button) to the INVITE at kamailio's callee, beside `twinkle --call <uri> --immediate` to a
# running twinkle, as medians and ratios. The number of runs may be given (20 by default). Needs Xvfb (xvfb-run),
# dbus-daemon, gdbus, xdotool, kamailio and twinkle.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target dial_entry_bench tavrinolex
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- \
  build/release/tools/bench/dial_entry_bench "$PWD/build/release/Tavrinolex/tavrinolex" "$@"
