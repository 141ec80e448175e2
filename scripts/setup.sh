#!/usr/bin/env bash
# Installs the Debian packages zrharness needs that are missing, then configures and builds.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake options...]
# Works as root, or as a user with sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libtinyxml2-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libx264-dev
  libx265-dev ffmpeg x264 hyperfine clang libclang-rt-14-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
