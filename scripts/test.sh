#!/usr/bin/env bash
# Installs what the tests need and checks the format; builds the asan preset with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs its tests in two parts. First the real-time sound tests, one at a time, beside
# the peer tests; then the unit tests and the fuzzers, while the release preset builds with gcc and clang-tidy checks
# the project's sources, both at the lowest priority, so that they take only what the tests leave idle. A CPU hog (a
# fuzzer, a compiler, clang-tidy) never runs beside a real-time test: it starves their audio. Warnings are errors in
# both presets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
jobs=$(nproc)
((jobs >= 2)) || jobs=2
cmake --preset release
cmake --preset asan
cmake --build --preset asan
tests_status=0
ctest --preset asan --parallel "$jobs" --label-regex '^(peer|realtime)$' || tests_status=$?
release_log=build/release/build.log
nice -n 19 cmake --build --preset release >"$release_log" 2>&1 &
release_pid=$!
tidy_log=build/asan/clang-tidy.log
nice -n 19 scripts/check_tidy.sh build/asan >"$tidy_log" 2>&1 &
tidy_pid=$!
ctest --preset asan --parallel "$jobs" --label-exclude '^(peer|realtime)$' || tests_status=$?
release_status=0
wait "$release_pid" || release_status=$?
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
if [[ $release_status -ne 0 ]]; then
  cat "$release_log"
  echo "the release build failed (exit $release_status)" >&2
fi
if [[ $tidy_status -ne 0 ]]; then
  cat "$tidy_log"
  echo "clang-tidy found faults (exit $tidy_status)" >&2
fi
[[ $tests_status -eq 0 && $release_status -eq 0 && $tidy_status -eq 0 ]]
