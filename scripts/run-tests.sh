#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the whole test suite.
# Usage: scripts/run-tests.sh [BUILD_DIR [extra cmake options...]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
bash "$here/scripts/setup.sh" "$build" -DZR_WERROR=ON "$@"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
