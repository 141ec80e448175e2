#!/usr/bin/env bash
# The resolution-ladder sample (docs/hull.md): builds, makes the two sample clips with ffmpeg,
# runs "zrharness -compare" on sample/configure/hull.xml (x264 and SVT-AV1, scales 1, 1.5 and 2,
# four QPs each) and then "zrreport -hull" with a ladder of PSNR-Y targets.
#
# Layout made under BUILD (default build/):
#   hull-sample-run/work/             current folder of the run (configure/, clips/ with the
#                                     down-scaled clips beside the sources)
#   hull-sample-run/result/           hull.xml.csv, .json, .frames.csv; hull.html
#   hull-sample-run/compare-output.txt, hull-output.txt   what the two programs printed
# Usage: scripts/run-hull-sample.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
mkdir -p "$build" && build=$(cd "$build" && pwd)
bash "$here/scripts/setup.sh" --sample "$build"

run="$build/hull-sample-run"
rm -rf "$run"
mkdir -p "$run/work/configure" "$run/work/clips" "$run/result"
cp "$here/sample/configure/hull.xml" "$run/work/configure/"
for source in testsrc2 mandelbrot; do
  ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "$source=size=352x288:rate=30" \
    -frames:v 60 -pix_fmt yuv420p -f rawvideo -y "$run/work/clips/${source}_352x288.yuv"
done

echo "Running: (cd $run/work && $build/bin/zrharness -compare)"
set +e
(cd "$run/work" && "$build/bin/zrharness" -compare </dev/null) >"$run/compare-output.txt"
harness=$?
set -e
grep -E "^scaled clip" "$run/compare-output.txt" || true
if [ "$harness" -ne 1 ]; then
  echo "zrharness -compare ended with status $harness instead of 1; see $run/compare-output.txt" >&2
  exit 1
fi

"$build/bin/zrreport" -hull "$run/result" -anchor "X264 veryfast" -ladder 30,34,38,42 \
  -o "$run/result/hull.html" | tee "$run/hull-output.txt"
