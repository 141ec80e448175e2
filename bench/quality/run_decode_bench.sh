#!/usr/bin/env bash
# What a row's decode step costs and what of it could go: on the 1080p x264 stream of the bench
# pair (run_bench.sh), in one hyperfine run:
#   start     ffmpeg -version: the decoder's start-up alone (loading its libraries);
#   file      the row's decoder command, writing the decode file into WORK_DIR;
#   null      the same decode to ffmpeg's null muxer (no decode file: the decode's own cost);
#   pipe      the same decode written to a pipe read by cat (no page cache);
#   measure   psnr_ssim_bench (PSNR+SSIM, default workers) of the decode file against the source;
#   measure1  the same with one worker (a row's share when 15 rows run at once);
#   both      file, then measure: the decoder and the measurement one after the other;
#   both1     the same with one worker;
#   row       row_quality_bench: the row's step itself (MeasureRowQuality), the measurement
#             reading the decode file while the decoder writes it, default workers;
#   row15     the same with a row's share of 15 rows at once (one worker on 15 cores);
#   base, base15  with BASELINE (another build folder holding row_quality_bench): its row step.
# Prints the medians and the ratios: what overlapping decode and measurement (the larger of the
# two instead of their sum) and leaving out the file's second copy (null instead of file) would
# save at most, and what the row's step takes against the two steps one after the other.
# Usage: bench/quality/run_decode_bench.sh BUILD_DIR [FRAMES=120] [WORK_DIR]; RUNS (10),
# BASELINE.
set -euo pipefail
build=${1:?usage: run_decode_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]}
frames=${2:-120}
. "$(dirname "$0")/bench_setup.sh"
bench_setup decode "$build" "${3:-}"
bench_x264_pair "$frames"
stream=$work/enc.h264
out=$work/decode.yuv
decode="ffmpeg -i $stream -c:v rawvideo -pix_fmt yuv420p -vsync 0"
measure="$bin 1920 1080 $src $out"
row="$build/bin/row_quality_bench"
[ -x "$row" ] || { echo "missing $row: build the row_quality_bench target" >&2; exit 1; }
row="$row 1920 1080 $src $stream $work/row.decode.yuv $frames"
baseline=()
if [ -n "${BASELINE:-}" ]; then
  base="$BASELINE/bin/row_quality_bench 1920 1080 $src $stream $work/base.decode.yuv $frames"
  baseline=(-n base "$base" -n base15 "$base 15")
fi
$decode -v error -y "$out"
hyperfine -N --warmup 1 --runs "${RUNS:-10}" --export-json "$work/decode.json" --output null \
  -n start "ffmpeg -version" \
  -n file "$decode -y $out" \
  -n null "$decode -f null -" \
  -n pipe "bash -c '$decode -f rawvideo - | cat >/dev/null'" \
  -n measure "$measure" -n measure1 "$measure 1" \
  -n both "bash -c '$decode -y $out 2>/dev/null && $measure'" \
  -n both1 "bash -c '$decode -y $out 2>/dev/null && $measure 1'" \
  -n row "$row" -n row15 "$row 15" "${baseline[@]}"
python3 - "$work/decode.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
for name, t in r.items():
    print(f"{name}: {t * 1000:.1f} ms")
both = r["both"]
print(f"start-up of the decoder / decode to file: {r['start'] / r['file']:.3f}")
print(f"decode to null / to file (the file's copy): {r['null'] / r['file']:.3f}")
print(f"decode to a pipe / to file: {r['pipe'] / r['file']:.3f}")
print(f"overlapped (max of file, measure) / file + measure: "
      f"{max(r['file'], r['measure']) / (r['file'] + r['measure']):.3f}")
print(f"the same with one worker: "
      f"{max(r['file'], r['measure1']) / (r['file'] + r['measure1']):.3f}")
print(f"file + measure / both measured: {(r['file'] + r['measure']) / both:.3f}")
print(f"row step / both: {r['row'] / both:.3f}; with one worker, row15 / both1: "
      f"{r['row15'] / r['both1']:.3f}")
if "base" in r:
    print(f"row step / baseline's row step: {r['row'] / r['base']:.3f}; with a 15th share: "
          f"{r['row15'] / r['base15']:.3f}")
PY
