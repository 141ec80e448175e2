#!/usr/bin/env bash
# Two builds' psnr_ssim_bench on the metrics benchmark's 1080p pair, interleaved run by run (A's
# three extras, B's three extras, A's PSNR+SSIM, B's PSNR+SSIM, again), so a machine whose load
# changes from second to second weighs on both builds alike; hyperfine runs one command's runs
# back to back. Prints the medians and the ratios of MS-SSIM+XPSNR+CIEDE2000 to PSNR+SSIM alone.
# The pair must exist (run_metrics_bench.sh makes it in WORK_DIR).
# Usage: bench/quality/ab_metrics.sh BUILD_A BUILD_B WORK_DIR [ROUNDS [WORKERS]]
set -euo pipefail
a=${1:?usage: ab_metrics.sh BUILD_A BUILD_B WORK_DIR [ROUNDS [WORKERS]]}
b=${2:?usage: ab_metrics.sh BUILD_A BUILD_B WORK_DIR [ROUNDS [WORKERS]]}
work=${3:?usage: ab_metrics.sh BUILD_A BUILD_B WORK_DIR [ROUNDS [WORKERS]]}
rounds=${4:-20}
workers=${5:-0}
for build in "$a" "$b"; do
  [ -x "$build/bin/psnr_ssim_bench" ] || { echo "missing $build/bin/psnr_ssim_bench" >&2; exit 1; }
done
[ -f "$work/dec1080.yuv" ] || { echo "missing $work/dec1080.yuv: run run_metrics_bench.sh" >&2; exit 1; }
python3 - "$a" "$b" "$work" "$rounds" "$workers" <<'PY'
import os, statistics, subprocess, sys, time
a, b, work, rounds, workers = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
pair = ["1920", "1080", f"{work}/src1080.yuv", f"{work}/dec1080.yuv", workers, "yuv420p"]
three = "ms-ssim,xpsnr,ciede2000"
runs = [("A three", [f"{a}/bin/psnr_ssim_bench"] + pair + [three]),
        ("B three", [f"{b}/bin/psnr_ssim_bench"] + pair + [three]),
        ("A psnr_ssim", [f"{a}/bin/psnr_ssim_bench"] + pair),
        ("B psnr_ssim", [f"{b}/bin/psnr_ssim_bench"] + pair)]
times = {name: [] for name, _ in runs}
loads = []
for _ in range(rounds):
    loads.append(os.getloadavg()[0])
    for name, command in runs:
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - start)
median = {name: statistics.median(t) for name, t in times.items()}
for name, t in times.items():
    print(f"{name}: median {median[name] * 1000:.1f} ms, min {min(t) * 1000:.1f} ms ({len(t)} runs)")
for side in ("A", "B"):
    print(f"{side}: MS-SSIM+XPSNR+CIEDE2000 / PSNR+SSIM alone: "
          f"{median[side + ' three'] / median[side + ' psnr_ssim']:.2f}x")
print(f"B / A, the three: {median['B three'] / median['A three']:.3f}")
print(f"load average (1 minute) during the runs: {min(loads):.1f} to {max(loads):.1f}")
PY
