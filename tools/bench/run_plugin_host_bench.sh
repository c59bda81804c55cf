#!/usr/bin/env bash
# Builds the release preset and runs the plug-in host benchmark: the address-book plug-in's item to the INVITE at
# kamailio's callee with the program running (beside gdbus sending the same AddressBookEvent) and stopped, and the
# host's memory with both plug-ins loaded beside none. The number of runs may be given (20 by default). Needs Xvfb
# (xvfb-run), dbus-daemon, gdbus, xdotool and kamailio.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release --target plugin_host_bench tavrinolex tvx-addressbook-host TvxPlugin TvxDL4Plugin
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- \
  build/release/tools/bench/plugin_host_bench "$PWD/build/release/Tavrinolex" "$@"
