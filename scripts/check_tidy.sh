#!/usr/bin/env bash
# Runs the checks of .clang-tidy over the project's own sources and headers, a file per core, and fails on any finding.
# The tests are left out: they build with every warning an error, and parsing their GoogleTest macros would double
# the time of this step.
# Takes the build folder whose compile_commands.json to use (build/asan by default; it must have been built, so that
# generated headers exist).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build/asan}"
own="^$(pwd)/(app|common|contacts|engine|phone|platform|plugins|resources|sipua|tools)/"
run-clang-tidy-14 -quiet -j "$(nproc)" -p "$build_dir" -header-filter "$own" "$own"
