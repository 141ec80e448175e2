#!/usr/bin/env bash
# Times libzaradeduda with libx264 (encoder_bench, one process) against the x264 program on the
# same raw 1080p clip (ffmpeg's testsrc2, made once in the work folder) with the same preset, rate
# control and thread count, in one hyperfine run. Prints both frame rates and the ratio.
# Usage: bench/encoder/run.sh BUILD_DIR [FRAMES] [WORK_DIR]
# Environment: PRESET (medium), BITRATE kbit/s (5000), THREADS (8), RUNS (5).
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FRAMES] [WORK_DIR]}
frames=${2:-150}
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/zr-encoder-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
bin=$build/bin/encoder_bench
[ -x "$bin" ] || { echo "missing $bin: build the encoder_bench target" >&2; exit 1; }
command -v x264 >/dev/null || { echo "missing the x264 program (Debian package x264)" >&2; exit 1; }
preset=${PRESET:-medium}
bitrate=${BITRATE:-5000}
threads=${THREADS:-8}

src=$work/src1080_$frames.yuv
if [ ! -f "$src" ]; then
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$src"
fi

# The same x264 settings on both sides: preset, average bitrate with a VBV cap and buffer of the
# same size (the library's rcMode 1: bitrate1 target and maximum, bitrate3 buffer), thread count
# (setting3), constant frame rate 30.
ours="$bin $src 1920 1080 30 $frames $work/ours.h264 1 $bitrate $threads preset=$preset"
peer="x264 --quiet --no-progress --preset $preset --bitrate $bitrate --vbv-maxrate $bitrate \
--vbv-bufsize $bitrate --threads $threads --fps 30 --input-res 1920x1080 --input-csp i420 \
--frames $frames -o $work/peer.h264 $src"
echo "ours: $ours"
echo "peer: $peer"
$ours
$peer
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/result.json" \
  -n zaradeduda "$ours" -n x264 "$peer"

python3 - "$work/result.json" "$frames" "$work/ours.h264" "$work/peer.h264" <<'PY'
import json, os, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
frames = int(sys.argv[2])
ours, peer = results["zaradeduda"], results["x264"]
print(f"zaradeduda (libx264): {frames / ours:.1f} fps, {os.path.getsize(sys.argv[3])} bytes")
print(f"x264 program:         {frames / peer:.1f} fps, {os.path.getsize(sys.argv[4])} bytes")
print(f"ratio (zaradeduda fps / x264 fps): {peer / ours:.3f} (target >= 0.95)")
PY
