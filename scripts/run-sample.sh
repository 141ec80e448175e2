#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes two sample clips with ffmpeg, lays out a
# run folder with the bundled configuration, runs "zrharness -compare" there and shows the CSV
# tables it wrote.
#
# Layout made under BUILD (default build/):
#   sample-run/work/             current folder of the run
#   sample-run/work/configure/   sample/configure/*.xml
#   sample-run/work/clips/       the raw YUV clips, and the bitstream and decode files of the rows
#   sample-run/result/           one CSV table per configuration file (../result/ seen from work/)
#   sample-run/compare-output.txt  everything the run printed on standard output
# Usage: scripts/run-sample.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# The run happens in another folder, so a relative build folder is made absolute first.
mkdir -p "$build" && build=$(cd "$build" && pwd)
bash "$here/scripts/setup.sh" "$build"

run="$build/sample-run"
rm -rf "$run"
mkdir -p "$run/work/configure" "$run/work/clips" "$run/result"
cp "$here"/sample/configure/*.xml "$run/work/configure/"

# Two clips of different content: a moving synthetic pattern and a zoom into fine detail.
for source in testsrc2 mandelbrot; do
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "$source=size=352x288:rate=30" \
    -frames:v 60 -pix_fmt yuv420p -f rawvideo -y "$run/work/clips/${source}_352x288.yuv"
done
echo "Clips: $run/work/clips/testsrc2_352x288.yuv, mandelbrot_352x288.yuv (352x288, 60 frames)"

echo "Running: (cd $run/work && $build/bin/zrharness -compare)"
set +e
(cd "$run/work" && "$build/bin/zrharness" -compare </dev/null) | tee "$run/compare-output.txt"
harness=${PIPESTATUS[0]}
set -e
# The -compare mode always ends with status 1; anything else means it did not finish.
if [ "$harness" -ne 1 ]; then
  echo "zrharness -compare ended with status $harness instead of 1" >&2
fi

cat <<'EOF'

==============================================================================================
Result tables, one per configuration file. Columns:
  FILE       source clip            WIDTH, HEIGHT  picture size    THREAD  always 0
  FPS        encoding speed (frames per second, measured)
  PSNR       luma PSNR in dB of the decoded stream against the source
  SSIM       luma SSIM (1 = identical)
  QPISlice   0 in a bitrate row; the constant QP of a QP row
  BITRATE    bitrate achieved in kbit/s (average picture size x frame rate)
  CODEC      encoder (X264 = libx264, TK265 = libx265)   PRESET, OPTSTRING  as in the XML
Rows: per case, its bitrate rows (target 300 and 800 kbit/s, capped variable bitrate) and then
its QP rows (QP 26 and 36, constant QP), cases in file order.
==============================================================================================
EOF
found=0
for table in "$run"/result/*.csv; do
  [ -e "$table" ] || continue
  found=1
  echo
  echo "$table:"
  cat "$table"
  echo
done
echo
echo "Console output of the run: $run/compare-output.txt"
if [ "$found" -eq 0 ] || [ "$harness" -ne 1 ]; then
  echo "The sample run failed; see the console output above." >&2
  exit 1
fi
