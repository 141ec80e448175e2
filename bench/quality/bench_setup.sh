# Sourced by the quality benchmarks (run_*.sh in this folder).
# bench_setup NAME BUILD_DIR [WORK_DIR]: sets work (WORK_DIR, made when missing, or a temporary
# folder removed at exit) and bin (BUILD_DIR's psnr_ssim_bench, which must be built).
# bench_x264_pair FRAMES: makes $work/src1080.yuv and $work/dec1080.yuv when missing: a 1080p test
# pattern, encoded with x264 and decoded again.
# bench_10bit_pair: makes $work/src1080_10.yuv and $work/dec1080_10.yuv when missing: the same
# pictures as bench_x264_pair's as 10 bits (each sample times 4).
bench_setup() {
  if [ -n "${3:-}" ]; then
    work=$3
    mkdir -p "$work"
  else
    work=$(mktemp -d "/tmp/zr-$1-bench-XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  bin=$2/bin/psnr_ssim_bench
  [ -x "$bin" ] || { echo "missing $bin: build the psnr_ssim_bench target" >&2; exit 1; }
}

bench_x264_pair() {
  src=$work/src1080.yuv
  dec=$work/dec1080.yuv
  [ -f "$dec" ] && return
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -frames:v "$1" -pix_fmt yuv420p -f rawvideo -y "$src"
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i "$src" \
    -c:v libx264 -preset veryfast -crf 30 -y "$work/enc.h264"
  ffmpeg -hide_banner -loglevel error -i "$work/enc.h264" -f rawvideo -pix_fmt yuv420p -y "$dec"
}

bench_10bit_pair() {
  local f
  for f in src dec; do
    [ -f "$work/${f}1080_10.yuv" ] ||
      ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 \
        -i "$work/${f}1080.yuv" -f rawvideo -pix_fmt yuv420p10le -y "$work/${f}1080_10.yuv"
  done
}
