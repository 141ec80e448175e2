#!/usr/bin/env bash
# Times the extra metrics (MS-SSIM, XPSNR, CIEDE2000) measured in PsnrSsim's pass: psnr_ssim_bench
# with PSNR+SSIM alone, with the three together and with each one, with the default frame workers
# (every core once an extra metric is asked) and with one (the per-frame cost), at 8 bits and on
# the same pair as 10 bits; every metric without a model file ("all") with the default workers;
# against one ffmpeg process computing its ssim filter with one filter thread (the one part with a
# peer here). Two raw 1080p files as run_bench.sh makes them.
# Prints the medians and the ratios.
# Usage: bench/quality/run_metrics_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]
set -euo pipefail
build=${1:?usage: run_metrics_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]}
frames=${2:-120}
. "$(dirname "$0")/bench_setup.sh"
bench_setup metrics "$build" "${3:-}"

bench_x264_pair "$frames"
raw="-f rawvideo -pix_fmt yuv420p -s 1920x1080"
bench_10bit_pair

base="$bin 1920 1080 $src $dec 0 yuv420p"
one="$bin 1920 1080 $src $dec 1 yuv420p"
ten="$bin 1920 1080 $work/src1080_10.yuv $work/dec1080_10.yuv 0 yuv420p10le"
peer="ffmpeg -hide_banner -loglevel error -filter_threads 1 $raw -i $dec $raw -i $src \
-lavfi '[0:v][1:v]ssim' -f null -"
# The issue's extra metrics: the three together are what the target is about; "all" (every metric
# that needs no model file: the three and PSNR-HVS) is timed too, with the default workers only.
three=ms-ssim,xpsnr,ciede2000
$base $three
$ten $three
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/result.json" --output null \
  -n psnr_ssim "$base" -n three_extras "$base $three" -n ms-ssim "$base ms-ssim" \
  -n xpsnr "$base xpsnr" -n ciede2000 "$base ciede2000" -n every_metric "$base all" \
  -n psnr_ssim_1_worker "$one" -n three_extras_1_worker "$one $three" \
  -n ms-ssim_1_worker "$one ms-ssim" -n xpsnr_1_worker "$one xpsnr" \
  -n ciede2000_1_worker "$one ciede2000" \
  -n psnr_ssim_10bit "$ten" -n three_extras_10bit "$ten $three" \
  -n ffmpeg_ssim "$peer"

python3 - "$work/result.json" "$frames" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
frames = int(sys.argv[2])
for name, t in r.items():
    print(f"{name}: {t * 1000:.1f} ms, {frames / t:.1f} frame pairs/s")
for m in ("ms-ssim", "xpsnr", "ciede2000", "three_extras"):
    extra = (r[m + "_1_worker"] - r["psnr_ssim_1_worker"]) * 1000 / frames
    print(f"{m} per frame, one worker: {extra:.2f} ms")
print(f"MS-SSIM+XPSNR+CIEDE2000 / PSNR+SSIM alone: {r['three_extras'] / r['psnr_ssim']:.2f}x "
      f"(target at most 5)")
print(f"MS-SSIM+XPSNR+CIEDE2000 / PSNR+SSIM alone, one worker: "
      f"{r['three_extras_1_worker'] / r['psnr_ssim_1_worker']:.2f}x")
print(f"MS-SSIM+XPSNR+CIEDE2000 / PSNR+SSIM alone, 10 bits: "
      f"{r['three_extras_10bit'] / r['psnr_ssim_10bit']:.2f}x")
print(f"every metric without a model file (all) / PSNR+SSIM alone: "
      f"{r['every_metric'] / r['psnr_ssim']:.2f}x")
print(f"ffmpeg ssim (1 thread) / MS-SSIM run: {r['ffmpeg_ssim'] / r['ms-ssim']:.2f}x")
PY
