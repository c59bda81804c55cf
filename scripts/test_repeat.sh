#!/usr/bin/env bash
# Repeats the tests that could pass or fail by chance and prints each test that failed at least once: the peer tests
# N times (5 by default) at 8 at once beside a busy loop on every core, the real-time sound tests N times as
# scripts/test.sh runs them (one at a time, no CPU hog beside them), and the tests that once failed by chance 40 times each,
# beside the busy loops. Further arguments go to every ctest run after the script's own (a -R of them replaces its
# selection: -R '^UdpPeer\.' tries the script on a few tests).
# Each run's output is kept in build/asan/test_repeat/.
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-5}"
shift || true
cmake --build --preset asan >/dev/null
logs=build/asan/test_repeat
rm -rf "$logs"
mkdir -p "$logs"
failures="$logs/failures"
: >"$failures"

load_pids=()
start_load() {
  for ((core = 0; core < $(nproc); core++)); do
    yes >/dev/null &
    load_pids+=($!)
  done
}
stop_load() {
  if ((${#load_pids[@]} > 0)); then
    kill "${load_pids[@]}" 2>/dev/null || true
    wait "${load_pids[@]}" 2>/dev/null || true
  fi
  load_pids=()
}
trap stop_load EXIT

# Runs ctest `times` times with the given arguments and notes each failed test once per run.
repeat_ctest() {
  local name=$1 times=$2
  shift 2
  for ((run = 1; run <= times; run++)); do
    local log="$logs/$name.$run.log"
    ctest --preset asan "$@" >"$log" 2>&1 || true
    sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]\+ - \(.*\) ([^()]*)$/\1/p' "$log" >>"$failures"
    if grep -q '^No tests were found' "$log"; then
      echo "$name: no tests selected" >&2
      return
    fi
  done
  echo "$name: $times runs done"
}

start_load
repeat_ctest peer "$count" --parallel 8 --label-regex '^peer$' "$@"
stop_load
repeat_ctest realtime "$count" --parallel "$(nproc)" --label-regex '^realtime$' "$@"
start_load
named='^(BaresipTest\.DialSendsAnInviteWithAnOfferToThePeer|DefaultPorts\.StepOverPairsThatAnotherProgramHolds'
named+='|IncomingCallTest\.ReinviteHoldsOrRestartsTheMediaByItsDirection'
named+='|Release\.ATransactionWithoutMemoryForTheReleaseListIsListedByTheNextPass'
named+='|RefusedRequests\.PublishRefusedWith412Then423IsResentFreshWithTheMinExpires'
named+='|PresenceDispatch\.TheTimerSubscribesOnlyContactsWithoutALiveSlot'
named+='|Tavrinolex\.LaunchAtLoginStaysHiddenAndRegistersAfterTheNetworkWait)$'
repeat_ctest named 40 --parallel 4 --tests-regex "$named" "$@"
stop_load

if [[ -s "$failures" ]]; then
  echo "Tests that failed at least once (runs failed, test):"
  sort "$failures" | uniq -c
  exit 1
fi
echo "No test failed."
