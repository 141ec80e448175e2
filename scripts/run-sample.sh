#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the support probe of every encoder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" "$here/build"
status=0
"$here/build/bin/zrharness" || status=$?
echo "zrharness exit status: $status (the support mask, low 8 bits)"
