#!/usr/bin/env bash
# Times the -scale mode's first pass (convert_first_pass) against the ffmpeg program converting
# the same raw 1080p YUV 4:2:0 file to raw BGRA with bicubic scaling, in one hyperfine run, and
# prints the throughput ratio (ffmpeg's mean time / ours; above 1.0 means faster than ffmpeg).
# Usage: bench/convert/run_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]
set -euo pipefail
build=${1:?usage: run_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]}
frames=${2:-120}
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  base=/tmp
  [ -d /dev/shm ] && base=/dev/shm
  work=$(mktemp -d "$base/zr-convert-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
bin=$build/bin/convert_first_pass
[ -x "$bin" ] || { echo "missing $bin: build the convert_first_pass target" >&2; exit 1; }

clip=$work/clip1080.yuv
if [ ! -f "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$clip"
fi

ours="$bin $clip 1920 1080 $work/ours.rgb"
peer="ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i $clip \
-sws_flags bicubic -pix_fmt bgra -f rawvideo -y $work/ffmpeg.rgb"
hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json "$work/result.json" \
  -n first_pass "$ours" -n ffmpeg "$peer"

if cmp -s "$work/ours.rgb" "$work/ffmpeg.rgb"; then
  echo "outputs: byte-identical"
else
  echo "outputs: DIFFER"
fi
python3 - "$work/result.json" "$frames" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
frames = int(sys.argv[2])
ours, peer = results["first_pass"], results["ffmpeg"]
print(f"first_pass: {frames / ours:.1f} frames/s, ffmpeg: {frames / peer:.1f} frames/s")
print(f"ratio (ffmpeg time / first_pass time): {peer / ours:.2f}x")
PY
