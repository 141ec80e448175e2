#!/usr/bin/env bash
# Times `zrharness -scale -mode 2` on a 1080p clip on ONE processor (taskset -c CPU) against a
# baseline zrharness (another build, e.g. a single-threaded one) doing the same run on the same
# processor, in alternating hyperfine rounds (order swapped each round, so a change of machine
# load hits both), checks that both BGRA files are byte-identical and prints the median times and
# their ratio (ours / baseline; at most 1.05 is the target: one processor costs no more than 5 %).
# Usage: bench/convert/run_scale_core_bench.sh BUILD_DIR BASELINE_ZRHARNESS [FRAMES] [WORK_DIR]
# Environment: CPU (the processor, default the last one this shell may run on), RUNS (rounds, 7).
set -euo pipefail
usage="usage: run_scale_core_bench.sh BUILD_DIR BASELINE_ZRHARNESS [FRAMES] [WORK_DIR]"
build=${1:?$usage}
baseline=${2:?$usage}
frames=${3:-120}
if [ -n "${4:-}" ]; then
  work=$4
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/zr-scale-core-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
bin=$(cd "$build/bin" && pwd)/zrharness
[ -x "$bin" ] || { echo "missing $bin: build the zrharness target" >&2; exit 1; }
[ -x "$baseline" ] || { echo "missing baseline $baseline" >&2; exit 1; }
baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
cpu=${CPU:-$(taskset -cp $$ | sed 's/.*: //; s/.*[,-]//')}

clip=$work/clip1080.yuv
if [ ! -f "$clip" ]; then
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$clip"
fi
# Each program writes its BGRA file beside its own link to the clip.
mkdir -p "$work/ours" "$work/base"
ln -sf ../clip1080.yuv "$work/ours/clip1080.yuv"
ln -sf ../clip1080.yuv "$work/base/clip1080.yuv"

args="-scale -mode 2 -w 1920 -h 1080 -i clip1080.yuv"
ours="cd $work/ours && taskset -c $cpu $bin $args >/dev/null"
base="cd $work/base && taskset -c $cpu $baseline $args >/dev/null"
echo "processor $cpu; $(uptime)"
echo "ours:     $ours"
echo "baseline: $base"
runs=${RUNS:-7}
hyperfine --style none --warmup 1 --runs 1 -n scale "$ours" -n baseline "$base" >/dev/null
for round in $(seq 1 "$runs"); do
  if [ $((round % 2)) -eq 1 ]; then
    hyperfine --style none --runs 1 --export-json "$work/round$round.json" \
      -n scale "$ours" -n baseline "$base" >/dev/null
  else
    hyperfine --style none --runs 1 --export-json "$work/round$round.json" \
      -n baseline "$base" -n scale "$ours" >/dev/null
  fi
done

if cmp -s "$work/ours/clip1080.yuv.convert.rgb" "$work/base/clip1080.yuv.convert.rgb"; then
  echo "BGRA files: byte-identical"
else
  echo "BGRA files: DIFFER"
fi
python3 - "$work" "$runs" <<'PY'
import json, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
times = {"scale": [], "baseline": []}
for r in range(1, runs + 1):
    for result in json.load(open(f"{work}/round{r}.json"))["results"]:
        times[result["command"]].append((result["mean"], result["user"], result["system"]))
def median(name, i):
    return statistics.median(t[i] for t in times[name])
for name in ("scale", "baseline"):
    print(f"{name:8}: median {median(name, 0):.3f} s (user {median(name, 1):.3f} s, "
          f"system {median(name, 2):.3f} s)")
print(f"rounds: {runs}; ratio (scale time / baseline time): "
      f"{median('scale', 0) / median('baseline', 0):.3f} (target <= 1.05)")
PY
