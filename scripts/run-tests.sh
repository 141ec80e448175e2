#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
# Usage: scripts/run-tests.sh [BUILD_DIR [extra cmake options...]]
# The tests and benchmarks are turned on whatever the folder had (run-sample.sh configures build/
# without them), and a run in which ctest finds no test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
bash "$here/scripts/setup.sh" "$build" -DZR_WERROR=ON -DZR_BUILD_TESTS=ON -DZR_BUILD_BENCH=ON "$@"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
