#!/usr/bin/env bash
# Times `zrharness -scale -mode 2` on a 1080p clip (first pass YUV 4:2:0 to BGRA written to a
# file, second pass BGRA back to YUV 4:2:0) against the ffmpeg program doing the same two
# conversions (bicubic, default threads; its second result goes to the null muxer, since the
# harness writes none), in one hyperfine run, checks that the BGRA files are byte-identical and
# prints the ratio (ffmpeg's mean time / ours; above 1.0 means faster than ffmpeg).
# Usage: bench/convert/run_scale_bench.sh BUILD_DIR [FRAMES] [WORK_DIR] [BASELINE_ZRHARNESS]
# A BASELINE_ZRHARNESS (another build's zrharness) is timed in the same run as a third command.
set -euo pipefail
build=${1:?usage: run_scale_bench.sh BUILD_DIR [FRAMES] [WORK_DIR] [BASELINE_ZRHARNESS]}
frames=${2:-120}
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/zr-scale-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
baseline=${4:-}
bin=$(cd "$build/bin" && pwd)/zrharness
[ -x "$bin" ] || { echo "missing $bin: build the zrharness target" >&2; exit 1; }

clip=$work/clip1080.yuv
if [ ! -f "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$clip"
fi

cd "$work"
ours="$bin -scale -mode 2 -w 1920 -h 1080 -i clip1080.yuv"
peer="ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i clip1080.yuv \
-sws_flags bicubic -pix_fmt bgra -f rawvideo -y ffmpeg.rgb && ffmpeg -hide_banner -loglevel error \
-f rawvideo -pix_fmt bgra -s 1920x1080 -i ffmpeg.rgb -sws_flags bicubic -pix_fmt yuv420p -f null -"
commands=(-n scale "$ours >/dev/null" -n ffmpeg "$peer")
if [ -n "$baseline" ]; then
  mkdir -p base
  ln -sf ../clip1080.yuv base/clip1080.yuv
  commands+=(-n baseline "cd base && $baseline -scale -mode 2 -w 1920 -h 1080 -i clip1080.yuv >/dev/null")
fi
hyperfine --warmup 1 --runs "${RUNS:-10}" --export-json result.json "${commands[@]}"

if cmp -s clip1080.yuv.convert.rgb ffmpeg.rgb; then
  echo "BGRA files: byte-identical"
else
  echo "BGRA files: DIFFER"
fi
python3 - result.json <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["scale"], results["ffmpeg"]
print(f"scale {ours:.3f} s, ffmpeg {peer:.3f} s")
print(f"ratio (ffmpeg time / scale time): {peer / ours:.2f}x")
if "baseline" in results:
    print(f"baseline {results['baseline']:.3f} s, scale / baseline: {ours / results['baseline']:.2f}")
PY
