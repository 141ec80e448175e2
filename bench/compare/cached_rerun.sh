#!/usr/bin/env bash
# What a batch costs when nothing changed, and what it costs before its first row.
#
# 1. The 720p batch of run_bench.sh (two clips, x264 and x265 medium, 4 bitrates and 4 QPs each:
#    32 rows), run once with -jobs 0 to fill the result cache, then timed by hyperfine again
#    (every row reused: each case's last bitstream put down and decoded, as a run leaves it)
#    against an empty batch: the same configuration with no rate point, so the same process start,
#    configuration reading and result files, and no row. Target: at most 1.5x.
# 2. The time from the start of a -fresh batch to its first row's start (its "Config:" line) on a
#    1080p clip, with an empty stamp memo: nothing but reading the configuration should come
#    before it. BASELINE_ZRHARNESS (another build) is measured the same way beside it.
#
# Usage: bench/compare/cached_rerun.sh BUILD_DIR [FRAMES=60] [WORK_DIR]
# Environment: RUNS (hyperfine runs, 10), BASELINE_ZRHARNESS.
set -euo pipefail

build=$(cd "${1:?usage: cached_rerun.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-60}
runs=${RUNS:-10}
if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
harness="$build/bin/zrharness"

make_clip() {
  [ -f "$1" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=30" -vf "$3" \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$1" </dev/null
}
# The configuration of run_bench.sh; with rates=0 every case keeps no rate point.
configuration() {
  echo '<?xml version="1.0"?>'
  echo '<tests>'
  for clip in a b; do
    for encoder in 100 101; do
      for mode in "2 bitrate 1000;2000;4000;8000" "0 QPISlice 22;27;32;37"; do
        read -r rc element values <<<"$mode"
        echo "  <test yuvfile=\"clips/$clip.yuv\" encodetype=\"$encoder\" width=\"1280\"" \
             "height=\"720\" fps=\"30\" frameCount=\"$frames\" rc_mode=\"$rc\"" \
             "preset=\"medium\" optstring=\"preset=medium\">"
        [ "$1" = rates ] && echo "    <$element value=\"$values\"/>"
        echo '  </test>'
      done
    done
  done
  echo '</tests>'
}
for side in cached empty; do
  mkdir -p "$root/$side/work/clips" "$root/$side/work/configure" "$root/$side/result"
  make_clip "$root/$side/work/clips/a.yuv" 1280x720 null
  make_clip "$root/$side/work/clips/b.yuv" 1280x720 "hflip,hue=h=120"
done
configuration rates >"$root/cached/work/configure/bench.xml"
configuration none >"$root/empty/work/configure/bench.xml"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
(cd "$root/cached/work" && "$harness" -compare -jobs 0 >/dev/null 2>&1) || true
(cd "$root/cached/work" && "$harness" -compare -jobs 0 2>/dev/null | tail -1) || true
cp "$root/cached/result/bench.xml.csv" "$root/first.csv"
hyperfine -i -N --warmup 1 --runs "$runs" --export-json "$root/rerun.json" \
  -n empty "bash -c 'cd $root/empty/work && exec $harness -compare -jobs 0 >/dev/null 2>&1'" \
  -n cached "bash -c 'cd $root/cached/work && exec $harness -compare -jobs 0 >/dev/null 2>&1'" \
  -n cached-serial "bash -c 'cd $root/cached/work && exec $harness -compare >/dev/null 2>&1'"
cmp "$root/first.csv" "$root/cached/result/bench.xml.csv" && echo "tables: the cached re-run's equals the first run's"
python3 - "$root/rerun.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name in ("cached", "cached-serial"):
    print("%s / empty: %.2f (%.3f s +- %.3f against %.3f s +- %.3f)" % (
        name, r[name]["mean"] / r["empty"]["mean"], r[name]["mean"], r[name]["stddev"],
        r["empty"]["mean"], r["empty"]["stddev"]))
PY

# 2. Before the first row: a 1080p clip, one x264 row, -fresh, no stamp memo.
first_row() {
  local program=$1 folder=$2
  rm -rf "$folder" && mkdir -p "$folder/work/clips" "$folder/work/configure" "$folder/result"
  ln -s "$root/clip1080.yuv" "$folder/work/clips/c.yuv"
  cat >"$folder/work/configure/one.xml" <<XML
<?xml version="1.0"?>
<tests><test yuvfile="clips/c.yuv" encodetype="100" width="1920" height="1080" fps="30"
  frameCount="$frames" rc_mode="0" preset="ultrafast" optstring="preset=ultrafast">
  <QPISlice value="30"/></test></tests>
XML
  (cd "$folder/work" && python3 -c '
import subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen([sys.argv[1], "-compare", "-fresh"], stdout=subprocess.PIPE, text=True)
for line in child.stdout:
    if line.startswith("Config:"):
        print("%.3f" % (time.monotonic() - start))
        break
child.kill(); child.wait()' "$program")
}
make_clip "$root/clip1080.yuv" 1920x1080 null
for program in "$harness" ${BASELINE_ZRHARNESS:-}; do
  times=()
  for run in 1 2 3 4 5; do times+=("$(first_row "$program" "$root/first")"); done
  echo "start to first row, $program: ${times[*]} s"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
