#!/usr/bin/env bash
# Times VMAF measured in PsnrSsim's pass against the PSNR+SSIM pass alone, in one hyperfine run:
# psnr_ssim_bench on the 1080p x264 pair with PSNR+SSIM alone (its default workers, 8), with
# vmaf, with vmaf and vmaf-neg, and with psnr-hvs (default workers: every core once an extra
# metric is asked), with vmaf on one worker (the per-frame cost), and the same pictures as 10
# bits. There is no peer to run here (Debian has no libvmaf); libvmaf 3.2.0's own figures on this
# machine are in the shared reference folder's README and quoted in bench/README.md.
# Prints the medians and the ratios.
# Usage: bench/quality/run_vmaf_bench.sh BUILD_DIR MODELS_DIR [FRAMES] [WORK_DIR]
# (MODELS_DIR holds vmaf_v0.6.1.json and vmaf_v0.6.1neg.json, e.g. ../shared/vmaf)
set -euo pipefail
build=${1:?usage: run_vmaf_bench.sh BUILD_DIR MODELS_DIR [FRAMES] [WORK_DIR]}
export ZR_VMAF_MODELS=${2:?usage: run_vmaf_bench.sh BUILD_DIR MODELS_DIR [FRAMES] [WORK_DIR]}
frames=${3:-120}
. "$(dirname "$0")/bench_setup.sh"
bench_setup vmaf "$build" "${4:-}"

bench_x264_pair "$frames"
bench_10bit_pair

base="$bin 1920 1080 $src $dec 0 yuv420p"
one="$bin 1920 1080 $src $dec 1 yuv420p"
ten="$bin 1920 1080 $work/src1080_10.yuv $work/dec1080_10.yuv 0 yuv420p10le"
$base vmaf,vmaf-neg,psnr-hvs
$ten vmaf
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/result.json" --output null \
  -n psnr_ssim "$base" -n vmaf "$base vmaf" -n vmaf+neg "$base vmaf,vmaf-neg" \
  -n psnr-hvs "$base psnr-hvs" \
  -n psnr_ssim_1_worker "$one" -n vmaf_1_worker "$one vmaf" \
  -n psnr_ssim_10bit "$ten" -n vmaf_10bit "$ten vmaf"

python3 - "$work/result.json" "$frames" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
frames = int(sys.argv[2])
for name, t in r.items():
    print(f"{name}: {t * 1000:.1f} ms, {frames / t:.1f} frame pairs/s")
one = (r["vmaf_1_worker"] - r["psnr_ssim_1_worker"]) * 1000 / frames
print(f"vmaf per frame, one worker: {one:.2f} ms ({1000 / one:.1f} frames/s on one core)")
print(f"vmaf / PSNR+SSIM alone: {r['vmaf'] / r['psnr_ssim']:.2f}x (target at most 6)")
print(f"vmaf and vmaf-neg / PSNR+SSIM alone: {r['vmaf+neg'] / r['psnr_ssim']:.2f}x")
print(f"psnr-hvs / PSNR+SSIM alone: {r['psnr-hvs'] / r['psnr_ssim']:.2f}x")
print(f"vmaf / PSNR+SSIM alone, 10 bits: {r['vmaf_10bit'] / r['psnr_ssim_10bit']:.2f}x")
PY
