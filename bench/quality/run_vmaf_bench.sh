#!/usr/bin/env bash
# Times VMAF measured in PsnrSsim's pass against the PSNR+SSIM pass alone, in one hyperfine run:
# psnr_ssim_bench on the 1080p x264 pair with PSNR+SSIM alone (its default workers, 8), with
# vmaf, with vmaf and vmaf-neg, and with psnr-hvs (default workers: every core once an extra
# metric is asked), with vmaf on one worker (the per-frame cost), and the same pictures as 10
# bits. There is no peer to run here (Debian has no libvmaf); libvmaf 3.2.0's own figures on this
# machine are in the shared reference folder's README and quoted in bench/README.md.
# With BASELINE=OTHER_BUILD_DIR the same run times that build's vmaf and vmaf,vmaf-neg too (an
# earlier commit's, to compare a change within one run); with INTERLEAVED=ROUNDS as well, both
# builds' vmaf and vmaf,vmaf-neg on one worker and on the default workers are then timed once
# per round in turn (after one warm-up round), so that a changing load meets both alike; their
# medians of wall and user CPU time.
# Prints the medians and the ratios.
# Usage: [BASELINE=DIR [INTERLEAVED=ROUNDS]] bench/quality/run_vmaf_bench.sh BUILD_DIR MODELS_DIR [FRAMES] [WORK_DIR]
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
baseline=()
if [ -n "${BASELINE:-}" ]; then
  other="$BASELINE/bin/psnr_ssim_bench"
  [ -x "$other" ] || { echo "missing $other: build the psnr_ssim_bench target" >&2; exit 1; }
  baseline=(-n baseline_vmaf "$other 1920 1080 $src $dec 0 yuv420p vmaf"
    -n baseline_vmaf+neg "$other 1920 1080 $src $dec 0 yuv420p vmaf,vmaf-neg")
fi
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/result.json" --output null \
  -n psnr_ssim "$base" -n vmaf "$base vmaf" -n vmaf+neg "$base vmaf,vmaf-neg" \
  -n psnr-hvs "$base psnr-hvs" \
  -n psnr_ssim_1_worker "$one" -n vmaf_1_worker "$one vmaf" \
  -n psnr_ssim_10bit "$ten" -n vmaf_10bit "$ten vmaf" "${baseline[@]}"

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
print(f"vmaf and vmaf-neg / vmaf alone: {r['vmaf+neg'] / r['vmaf']:.2f}x")
if "baseline_vmaf" in r:
    print(f"vmaf / baseline's: {r['vmaf'] / r['baseline_vmaf']:.3f}x; "
          f"vmaf and vmaf-neg / baseline's: {r['vmaf+neg'] / r['baseline_vmaf+neg']:.3f}x")
PY

[ -n "${BASELINE:-}" ] && [ -n "${INTERLEAVED:-}" ] || exit 0
python3 - "$INTERLEAVED" "$bin" "$BASELINE/bin/psnr_ssim_bench" "$src" "$dec" <<'PY'
import resource, statistics, subprocess, sys, time
rounds, ours, theirs, src, dec = int(sys.argv[1]), *sys.argv[2:]
runs = {}
for workers in ("1", "0"):
    for metrics in ("vmaf", "vmaf,vmaf-neg"):
        for name, binary in (("this build", ours), ("baseline", theirs)):
            runs[(workers, metrics, name)] = [binary, "1920", "1080", src, dec, workers, "yuv420p",
                                              metrics]
wall = {k: [] for k in runs}
user = {k: [] for k in runs}
for r in range(rounds + 1):
    for k, command in runs.items():
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        end = time.perf_counter()
        if r > 0:
            wall[k].append(end - start)
            user[k].append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before)
for (workers, metrics, name) in runs:
    k = (workers, metrics, name)
    print(f"interleaved {metrics}, {'one worker' if workers == '1' else 'default workers'}, "
          f"{name}: {statistics.median(wall[k]) * 1000:.1f} ms "
          f"(user CPU {statistics.median(user[k]) * 1000:.1f} ms)")
PY
