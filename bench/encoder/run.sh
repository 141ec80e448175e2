#!/usr/bin/env bash
# Times libzaradeduda with libx264 (encoder_bench, one process) against the x264 program on the
# same raw 1080p clip (ffmpeg's testsrc2, made once in the work folder) with the same preset, rate
# control and thread count, in the same run. Prints both frame rates and the ratio.
# Usage: bench/encoder/run.sh BUILD_DIR [FRAMES] [WORK_DIR]
# Environment: PRESET (medium), BITRATE kbit/s (5000), THREADS (8), RUNS (7 rounds).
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
# The machine may be busy with other work: the two commands run in alternating rounds (one
# hyperfine run of both per round, order swapped each round), so a change of load hits both, and
# the ratio is taken from the medians.
runs=${RUNS:-7}
hyperfine --style none --warmup 1 --runs 1 -n zaradeduda "$ours" -n x264 "$peer" >/dev/null
for round in $(seq 1 "$runs"); do
  if [ $((round % 2)) -eq 1 ]; then
    hyperfine --style none --runs 1 --export-json "$work/round$round.json" \
      -n zaradeduda "$ours" -n x264 "$peer" >/dev/null
  else
    hyperfine --style none --runs 1 --export-json "$work/round$round.json" \
      -n x264 "$peer" -n zaradeduda "$ours" >/dev/null
  fi
done

python3 - "$work" "$runs" "$frames" "$work/ours.h264" "$work/peer.h264" <<'PY'
import json, os, statistics, sys
work, runs, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
times = {"zaradeduda": [], "x264": []}
for r in range(1, runs + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times[result["command"]].append(result["mean"])
ours = statistics.median(times["zaradeduda"])
peer = statistics.median(times["x264"])
print(f"rounds: {runs}")
print(f"zaradeduda (libx264): median {ours:.3f} s, {frames / ours:.1f} fps, "
      f"{os.path.getsize(sys.argv[4])} bytes")
print(f"x264 program:         median {peer:.3f} s, {frames / peer:.1f} fps, "
      f"{os.path.getsize(sys.argv[5])} bytes")
print(f"ratio (zaradeduda fps / x264 fps): {peer / ours:.3f} (target >= 0.95)")
PY
