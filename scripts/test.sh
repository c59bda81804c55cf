#!/usr/bin/env bash
# Installs what the tests need and checks the format; builds the asan preset with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs its tests, while the release preset builds with gcc and clang-tidy checks the
# project's sources, both at the lowest priority, so that they take only what the tests leave idle (warnings are
# errors in both presets). The real-time sound tests run last, alone: a CPU hog beside them (a fuzzer, clang-tidy, a
# compiler) starves their audio.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
jobs=$(nproc)
((jobs >= 2)) || jobs=2
cmake --preset release
cmake --preset asan
cmake --build --preset asan
release_log=build/release/build.log
nice -n 19 cmake --build --preset release >"$release_log" 2>&1 &
release_pid=$!
tidy_log=build/asan/clang-tidy.log
nice -n 19 scripts/check_tidy.sh build/asan >"$tidy_log" 2>&1 &
tidy_pid=$!
tests_status=0
ctest --preset asan --parallel "$jobs" --label-exclude '^realtime$' || tests_status=$?
release_status=0
wait "$release_pid" || release_status=$?
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
ctest --preset asan --parallel "$jobs" --label-regex '^realtime$' || tests_status=$?
if [[ $release_status -ne 0 ]]; then
  cat "$release_log"
  echo "the release build failed (exit $release_status)" >&2
fi
if [[ $tidy_status -ne 0 ]]; then
  cat "$tidy_log"
  echo "clang-tidy found faults (exit $tidy_status)" >&2
fi
[[ $tests_status -eq 0 && $release_status -eq 0 && $tidy_status -eq 0 ]]
