#!/usr/bin/env bash
# Installs what the tests need and checks the format; builds the release preset with gcc and the asan preset with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors in both), then runs every test while clang-tidy
# checks the project's sources at the lowest priority, so that it takes only what the tests leave idle.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/check_format.sh
cmake --preset release
cmake --build --preset release
cmake --preset asan
cmake --build --preset asan
tidy_log=build/asan/clang-tidy.log
nice -n 19 scripts/check_tidy.sh build/asan >"$tidy_log" 2>&1 &
tidy_pid=$!
tests_status=0
ctest --preset asan || tests_status=$?
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
if [[ $tidy_status -ne 0 ]]; then
  cat "$tidy_log"
  echo "clang-tidy found faults (exit $tidy_status)" >&2
fi
[[ $tests_status -eq 0 && $tidy_status -eq 0 ]]
