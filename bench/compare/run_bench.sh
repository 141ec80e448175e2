#!/usr/bin/env bash
# Rows at once against one after the other: times one -compare batch serially (no -jobs) and with
# -jobs 0 (one row per processor) in one hyperfine run, then checks that both give the same
# bitrate, PSNR and SSIM in every constant-QP row, and compares each row's CPU-time encode rate.
#
# Usage: bench/compare/run_bench.sh BUILD_DIR [FRAMES=60] [WORK_DIR]
# Environment: SIZE (1280x720), RUNS (hyperfine runs per command, 3), PRESET (medium),
# QPS (22;27;32;37).
set -euo pipefail

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-60}
size=${SIZE:-1280x720}
runs=${RUNS:-3}
preset=${PRESET:-medium}
qps=${QPS:-22;27;32;37}
width=${size%x*}
height=${size#*x}
here=$(cd "$(dirname "$0")" && pwd)

if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
mkdir -p "$root/work/clips" "$root/work/configure" "$root/result"
for source in testsrc2 mandelbrot; do
  clip="$root/work/clips/$source.yuv"
  [ -f "$clip" ] || ffmpeg -v error -f lavfi -i "$source=size=$size:rate=30" -frames:v "$frames" \
    -pix_fmt yuv420p -f rawvideo -y "$clip" </dev/null
done

# Writes configure/bench.xml: per clip, x264 and x265 at every QP; extra is added to optstring.
write_config() {
  local extra264=$1 extra265=$2
  {
    echo '<?xml version="1.0"?>'
    echo '<tests>'
    for source in testsrc2 mandelbrot; do
      for encoder in "100 preset=$preset$extra264" "101 preset=$preset$extra265"; do
        echo "  <test yuvfile=\"clips/$source.yuv\" encodetype=\"${encoder%% *}\" width=\"$width\"" \
             "height=\"$height\" fps=\"30\" frameCount=\"$frames\" rc_mode=\"0\"" \
             "preset=\"$preset\" optstring=\"${encoder#* }\">"
        echo "    <QPISlice value=\"$qps\"/>"
        echo '  </test>'
      done
    done
    echo '</tests>'
  } >"$root/work/configure/bench.xml"
}

harness="$build/bin/zrharness"
cd "$root/work"
write_config "" ""
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
# -compare always ends with status 1.
hyperfine -i --runs "$runs" --export-json "$root/hyperfine.json" \
  -n serial "$harness -compare >/dev/null 2>&1" \
  -n jobs0 "$harness -compare -jobs 0 >/dev/null 2>&1"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The tables and sidecars of one more run of each; -jobs 0 gives each encoder one thread when a
# row runs on every processor, so the serial reference for identical results sets one thread too
# (the encoders' results depend on their thread count).
"$harness" -compare -jobs 0 >/dev/null 2>&1 || true
cp "$root/result/bench.xml.json" "$root/jobs0.json"
"$harness" -compare >/dev/null 2>&1 || true
cp "$root/result/bench.xml.json" "$root/serial.json"
write_config " threads=1" " x265-params=pools=1"
"$harness" -compare >/dev/null 2>&1 || true
cp "$root/result/bench.xml.json" "$root/serial-same-threads.json"
python3 "$here/compare_results.py" "$root/hyperfine.json" "$root/serial.json" \
  "$root/jobs0.json" "$root/serial-same-threads.json"
