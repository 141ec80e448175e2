#!/usr/bin/env bash
# The main job: installs what is missing, builds, makes two sample clips with ffmpeg, lays out a
# run folder with the bundled configuration, runs "zrharness -compare" there, shows the CSV
# tables it wrote and, when zrreport is built, the BD-rate of x265 and of SVT-AV1 against x264 on
# each clip and the path of the HTML report.
#
# Layout made under BUILD (default build/):
#   sample-run/work/             current folder of the run
#   sample-run/work/configure/   sample/configure/*.xml
#   sample-run/work/clips/       the raw YUV clips, and the bitstream and decode files of the rows
#   sample-run/result/           per configuration file NAME: the table NAME.csv, the row sidecar
#                                NAME.json, the per-frame values NAME.frames.csv (../result/ seen
#                                from work/); zrreport's report.html and bdrate.csv
#   sample-run/compare-output.txt  everything the run printed on standard output
# With --real, the same on real camera footage instead: scripts/real-clips.sh installs the two
# Debian packages that ship it, decodes the clips once into Y4M and lays out real-run/ the same
# way (configure/real.xml, clips/*.y4m); the clips and their licences are in docs/real-clips.md.
# Usage: scripts/run-sample.sh [--real] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
real=0
if [ "${1:-}" = "--real" ]; then
  real=1
  shift
fi
build=${1:-$here/build}
# The run happens in another folder, so a relative build folder is made absolute first.
mkdir -p "$build" && build=$(cd "$build" && pwd)
# Only what the sample needs: build tools, libraries and ffmpeg (the tests install the rest).
bash "$here/scripts/setup.sh" --sample "$build"

if [ "$real" -eq 1 ]; then
  run="$build/real-run"
  # The decoded clips stay (they are made once); the tables of an earlier run go.
  bash "$here/scripts/real-clips.sh" "$build"
  rm -rf "$run/result" "$run/compare-output.txt"
  mkdir -p "$run/result"
else
  run="$build/sample-run"
  rm -rf "$run"
  mkdir -p "$run/work/configure" "$run/work/clips" "$run/result"
  cp "$here/sample/configure/sample.xml" "$run/work/configure/"

  # Two clips of different content: a moving synthetic pattern and a zoom into fine detail.
  for source in testsrc2 mandelbrot; do
    ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "$source=size=352x288:rate=30" \
      -frames:v 60 -pix_fmt yuv420p -f rawvideo -y "$run/work/clips/${source}_352x288.yuv"
  done
  echo "Clips: $run/work/clips/testsrc2_352x288.yuv, mandelbrot_352x288.yuv (352x288, 60 frames)"
fi

echo "Running: (cd $run/work && $build/bin/zrharness -compare)"
set +e
(cd "$run/work" && "$build/bin/zrharness" -compare </dev/null) | tee "$run/compare-output.txt"
harness=${PIPESTATUS[0]}
set -e
# The -compare mode always ends with status 1; anything else means it did not finish.
if [ "$harness" -ne 1 ]; then
  echo "zrharness -compare ended with status $harness instead of 1" >&2
fi

if [ "$real" -eq 1 ]; then
  cat <<'EOF'

==============================================================================================
Result table of configure/real.xml, the columns as in the sample run (README.md). Rows: x264
veryfast, x265 fast, then SVT-AV1 preset 10, on each of the four clips (phone-dog 1920x1080,
ball-throw 720x576, ball-drop 320x240, bike 400x300), each at four constant QPs (x264 and x265
22, 26, 30, 34; SVT-AV1 24, 40, 52, 63), in that order.
==============================================================================================
EOF
else
  cat <<'EOF'

==============================================================================================
Result tables, one per configuration file. Columns:
  FILE       source clip            WIDTH, HEIGHT  picture size    THREAD  always 0
  FPS        encoding speed (frames per second, measured)
  PSNR       luma PSNR in dB of the decoded stream against the source
  SSIM       luma SSIM (1 = identical)
  QPISlice   0 in a bitrate row; the constant QP of a QP row
  BITRATE    bitrate achieved in kbit/s (average picture size x frame rate)
  CODEC      encoder (X264 = libx264, TK265 = libx265, SVTAV1 = SVT-AV1)   PRESET, OPTSTRING  as in the XML
Rows: x264 veryfast, x265 fast, then SVT-AV1 preset 10, on testsrc2, then on mandelbrot; each at
the targets 150, 300, 600 and 1200 kbit/s (variable bitrate), in that order.
==============================================================================================
EOF
fi
found=0
for table in "$run"/result/*.csv; do
  [ -e "$table" ] || continue
  case "$table" in *.frames.csv) continue ;; esac
  found=1
  echo
  echo "$table:"
  cat "$table"
  echo
  stem=${table%.csv}
  echo "Every value of each row (chroma, global, pooled PSNR, SSIM in dB, counts, times): $stem.json"
  echo "Per-frame PSNR and SSIM: $stem.frames.csv"
done
echo
echo "Console output of the run: $run/compare-output.txt"
if [ "$found" -eq 0 ] || [ "$harness" -ne 1 ]; then
  echo "The sample run failed; see the console output above." >&2
  exit 1
fi

# The anchor is the x264 curve; a curve's label is "SHORTNAME PRESET OPTSTRING".
anchor="X264 veryfast preset=veryfast"
echo
if [ -x "$build/bin/zrreport" ]; then
  echo "=============================================================================================="
  echo "BD-rate of each curve against the anchor \"$anchor\" on the same clip (luma PSNR, PCHIP);"
  echo "negative: fewer bits for the same quality."
  echo "=============================================================================================="
  if ! "$build/bin/zrreport" "$run/result" -anchor "$anchor" -metric psnr-y -method pchip \
    -o "$run/result/report.html"; then
    echo "zrreport failed on $run/result" >&2
    exit 1
  fi
  echo
  echo "Report: $run/result/report.html (BD-rates also in $run/result/bdrate.csv)"
else
  echo "zrreport is not built ($build/bin/zrreport): the BD-rate report was skipped."
fi
