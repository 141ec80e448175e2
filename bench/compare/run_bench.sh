#!/usr/bin/env bash
# Rows at once against one after the other, on the batch a new user would run: two 720p clips
# (ffmpeg testsrc2), x264 medium and x265 medium, 4 QPs and 4 bitrates each, no threads in the
# optstrings (every encoder with its default threads). Times the serial batch and -jobs 0 in one
# hyperfine run, then runs the serial batch twice more and -jobs 0 once and compares every row's
# PSNR, SSIM, bitrate and QPISlice: which rows the encoders reproduce serially, and whether -jobs 0
# gives those rows exactly.
#
# Usage: bench/compare/run_bench.sh BUILD_DIR [FRAMES=60] [WORK_DIR]
# Environment: SIZE (1280x720), RUNS (hyperfine runs per command, 2), PRESET (medium),
# QPS (22;27;32;37), BITRATES (1000;2000;4000;8000).
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-60}
size=${SIZE:-1280x720}
runs=${RUNS:-2}
preset=${PRESET:-medium}
qps=${QPS:-22;27;32;37}
bitrates=${BITRATES:-1000;2000;4000;8000}
width=${size%x*}
height=${size#*x}
here=$(cd "$(dirname "$0")" && pwd)

if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
mkdir -p "$root/work/clips" "$root/work/configure" "$root/result"
# Two clips of the same generator: the second turned and shifted in colour, so they differ.
make_clip() {
  [ -f "$1" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=30" -vf "$2" \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$1" </dev/null
}
make_clip "$root/work/clips/a.yuv" "null"
make_clip "$root/work/clips/b.yuv" "hflip,hue=h=120"

{
  echo '<?xml version="1.0"?>'
  echo '<tests>'
  for clip in a b; do
    for encoder in 100 101; do
      for mode in "2 bitrate $bitrates" "0 QPISlice $qps"; do
        read -r rc element values <<<"$mode"
        echo "  <test yuvfile=\"clips/$clip.yuv\" encodetype=\"$encoder\" width=\"$width\"" \
             "height=\"$height\" fps=\"30\" frameCount=\"$frames\" rc_mode=\"$rc\"" \
             "preset=\"$preset\" optstring=\"preset=$preset\">"
        echo "    <$element value=\"$values\"/>"
        echo '  </test>'
      done
    done
  done
  echo '</tests>'
} >"$root/work/configure/bench.xml"

harness="$build/bin/zrharness"
cd "$root/work"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
# -compare always ends with status 1.
hyperfine -i --runs "$runs" --export-json "$root/hyperfine.json" \
  -n serial "$harness -compare -fresh >/dev/null 2>&1" \
  -n jobs0 "$harness -compare -fresh -jobs 0 >/dev/null 2>&1"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

for run in serial1 serial2; do
  "$harness" -compare -fresh >/dev/null 2>&1 || true
  cp "$root/result/bench.xml.csv" "$root/$run.csv"
done
"$harness" -compare -fresh -jobs 0 >/dev/null 2>&1 || true
cp "$root/result/bench.xml.csv" "$root/jobs0.csv"
python3 "$here/compare_results.py" "$root/hyperfine.json" "$root/serial1.csv" "$root/serial2.csv" \
  "$root/jobs0.csv"
