#!/usr/bin/env bash
# Builds the release preset and measures the program at rest beside twinkle: each started on a fresh home, with no
# account registering, under one private Xvfb and private session and system buses, its window shown; after a settling
# time it is left alone for the span (60 s by default) and the benchmark prints its CPU as a share of one core, the
# wake-ups (context switches) per second of each thread, and its resident memory at the end, then the ratios.
#   run_idle_bench.sh [seconds]
# Needs Xvfb, xdotool, dbus-daemon and twinkle (scripts/install-deps.sh --bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
span=${1:-60}
settle=5
scripts/install-deps.sh --bench
cmake --preset release >/dev/null && cmake --build --preset release --target tavrinolex
program="$PWD/build/release/Tavrinolex/tavrinolex"

work=$(mktemp -d /tmp/tvx-idle-bench-XXXXXX)
started=()
cleanup() {
  for pid in "${started[@]}"; do stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server that prints where it is reached as the first line of its log, and waits for that line.
announcing() {
  local log=$1
  shift
  "$@" >"$log" 2>/dev/null &
  started+=($!)
  for _ in $(seq 100); do
    [[ -s $log ]] && return
    sleep 0.1
  done
  echo "$1 did not start" >&2
  exit 1
}

announcing "$work/xvfb" Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp
announcing "$work/session" dbus-daemon --session --nofork --print-address=1
announcing "$work/system" dbus-daemon --session --nofork --print-address=1
display=":$(head -n1 "$work/xvfb")"
session_bus=$(head -n1 "$work/session")
system_bus=$(head -n1 "$work/system")
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# CPU ticks (user + system) of a process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# "TID comm switches" for each thread, voluntary and involuntary together.
switches() {
  for task in /proc/"$1"/task/*; do
    local tid=${task##*/} name total
    name=$(tr ' ' '_' <"$task/comm" 2>/dev/null) || continue
    total=$(awk '/ctxt_switches/ { sum += $2 } END { print sum }' "$task/status" 2>/dev/null) || continue
    echo "$tid $name $total"
  done
}

# Runs one program in a fresh home and measures it: "CPU-share wakeups-per-second RSS-MB" into $work/NAME.figures.
measure() {
  local name=$1 pattern=$2 home="$work/home-$1"
  shift 2
  mkdir -p "$home/config" "$home/cache" "$home/data"
  [[ $name == twinkle ]] && prepare_twinkle "$home"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="$session_bus" \
    DBUS_SYSTEM_BUS_ADDRESS="$system_bus" PULSE_SERVER=unix:/nonexistent/pulse "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  started+=("$pid")
  for _ in $(seq 600); do
    DISPLAY=$display xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=$display xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 ||
    { echo "$name showed no window: $(head -c 1500 "$work/$name.log")" >&2; exit 1; }
  sleep "$settle"
  local before_ticks after_ticks
  before_ticks=$(ticks "$pid")
  switches "$pid" >"$work/$name.before"
  sleep "$span"
  after_ticks=$(ticks "$pid")
  switches "$pid" >"$work/$name.after"
  local rss
  rss=$(awk '/VmRSS/ { print $2 / 1024 }' "/proc/$pid/status")
  stop "$pid"
  echo "$name, ${span} s at rest, wake-ups per second by thread:"
  join <(sort "$work/$name.before") <(sort "$work/$name.after") |
    awk -v span="$span" '{ printf "  %-24s %8.2f\n", $2, ($5 - $3) / span }' | sort -k2 -nr
  local hz
  hz=$(getconf CLK_TCK)
  join <(sort "$work/$name.before") <(sort "$work/$name.after") |
    awk -v span="$span" -v used=$((after_ticks - before_ticks)) -v hz="$hz" -v rss="$rss" \
      '{ sum += $5 - $3 } END { printf "%.3f %.2f %.1f\n", 100 * used / hz / span, sum / span, rss }' \
      >"$work/$name.figures"
}

# SIGTERM, and SIGKILL after 5 s: twinkle lets SIGTERM pass.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

prepare_twinkle() {
  mkdir -p "$1/.twinkle"
  # An account that never registers, as ours has none.
  printf 'user_name=bob\nuser_domain=127.0.0.1\nauth_name=bob\nregister_at_startup=no\n' >"$1/.twinkle/bench.cfg"
}

echo "load average before: $(cat /proc/loadavg)"
measure tavrinolex '^Tavrinolex$' "$program"
measure twinkle '[Tt]winkle' twinkle -f bench --force --sip-port "$(free_port)" --rtp-port "$(($(free_port) & ~1))"
echo "load average after: $(cat /proc/loadavg)"
read -r our_cpu our_wakeups our_rss <"$work/tavrinolex.figures"
read -r their_cpu their_wakeups their_rss <"$work/twinkle.figures"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-40s %12s %12s %8s\n' "at rest, no account, window shown" tavrinolex twinkle ratio
printf '%-40s %12s %12s %8s\n' "CPU (% of one core)" "$our_cpu" "$their_cpu" "$(ratio "$our_cpu" "$their_cpu")"
printf '%-40s %12s %12s %8s\n' "wake-ups per second, all threads" "$our_wakeups" "$their_wakeups" \
  "$(ratio "$our_wakeups" "$their_wakeups")"
printf '%-40s %12s %12s %8s\n' "resident memory at the end (MB)" "$our_rss" "$their_rss" "$(ratio "$our_rss" "$their_rss")"
echo "CPU from clock ticks (1/$(getconf CLK_TCK) s) over ${span} s; twinkle's account has no registrar, as ours has none"
