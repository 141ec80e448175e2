#!/usr/bin/env bash
# Real camera footage for zrharness: installs the two Debian packages that ship it when they are
# missing, decodes each clip once into Y4M and lays out a run folder for
# sample/configure/real.xml. The clips are compressed footage (H.264, MPEG-4 part 2, VP9), so
# the decoded pictures are the source every encoder of the batch gets and is measured against;
# they are decoded only when their Y4M is missing or older than the package's file.
#
# The clips, their licences and authors: docs/real-clips.md.
#
# Layout made under BUILD (default build/):
#   real-run/work/             current folder of the run
#   real-run/work/configure/   real.xml, copied from sample/configure/real.xml
#   real-run/work/clips/       the Y4M clips (and, once a batch ran, its bitstream and decode files)
#   real-run/result/           the result folder (../result/ seen from work/)
# Then: (cd BUILD/real-run/work && BUILD/bin/zrharness -compare), or scripts/run-sample.sh --real.
# Usage: scripts/real-clips.sh [BUILD_DIR]
# Installing needs root or sudo; the packages' own dependencies come with them (apt-get).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
mkdir -p "$build" && build=$(cd "$build" && pwd)

packages=(forensics-samples-files python3-mecavideo)
forensics=/usr/share/forensics-samples/original-files
mecavideo=/usr/share/pymecavideo/data/video
# Each clip: the Y4M name, the package's file, the package. Names say the content and the size.
clips=(
  "phone-dog_1920x1080.y4m|$forensics/movie1/VID_20191220_170832.mp4|forensics-samples-files"
  "ball-throw_720x576.y4m|$mecavideo/balle-jbart.mp4|python3-mecavideo"
  "ball-drop_320x240.y4m|$mecavideo/balle1-vp9.avi|python3-mecavideo"
  "bike_400x300.y4m|$mecavideo/g1.avi|python3-mecavideo"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "real-clips.sh: ${missing[*]} not installed, and installing needs root or sudo" >&2
      exit 1
    fi
    sudo=sudo
  fi
  echo "Installing: ${missing[*]}"
  # Another apt-get on the machine holds the lock for a while: wait for it instead of failing.
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
command -v ffmpeg >/dev/null || {
  echo "real-clips.sh: ffmpeg is not on PATH (scripts/setup.sh installs it)" >&2
  exit 1
}

run="$build/real-run"
mkdir -p "$run/work/configure" "$run/work/clips" "$run/result"
cp "$here/sample/configure/real.xml" "$run/work/configure/real.xml"

for entry in "${clips[@]}"; do
  IFS='|' read -r name source package <<<"$entry"
  out="$run/work/clips/$name"
  if [ ! -f "$source" ]; then
    echo "real-clips.sh: $source is missing (package $package)" >&2
    exit 1
  fi
  if [ -f "$out" ] && [ "$out" -nt "$source" ]; then
    echo "Clip: $out (decoded before)"
    continue
  fi
  rate=()
  # The phone recorded at a variable rate (41 pictures over 1.52 s, a nominal 30 fps): its
  # pictures are timed at exactly 30 fps, so each one is kept once, none doubled or dropped.
  case "$name" in phone-*) rate=(-r 30) ;; esac
  # Written beside the clip and renamed, so an interrupted decode never leaves a short clip
  # that a later run would take for a whole one.
  ffmpeg -hide_banner -loglevel error -nostdin "${rate[@]}" -i "$source" -map 0:v:0 \
    -fps_mode passthrough -pix_fmt yuv420p -f yuv4mpegpipe -y "$out.partial"
  mv -f "$out.partial" "$out"
  echo "Clip: $out ($(head -c 100 "$out" | head -n 1 | cut -d' ' -f2-4), from $source)"
done
echo "Run folder: $run/work (configure/real.xml; result in $run/result)"
echo "Run it: (cd $run/work && $build/bin/zrharness -compare)"
