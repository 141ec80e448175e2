#!/usr/bin/env bash
# A -jobs 0 batch against the programs a user would otherwise run, timed in one hyperfine run:
#   jobs0   zrharness -compare -jobs 0 on the batch;
#   encode  the batch's encodes alone, ffmpeg -f null, JOBS (the processors) at once with
#           xargs -P: what no runner that encodes every row can go below;
#   script  a shell script of ffmpeg commands run with xargs -P JOBS, each row encoding to a
#           stream file, then one ffmpeg decoding it and computing its psnr and ssim filters
#           against the clip, per-frame values to stats files (the peer's strongest normal use:
#           no decoded file written and read back).
# Every encoder keeps its default threads on every side. BATCH=32 (the default): two 720p clips
# (testsrc2, the second turned and shifted in colour), x264 medium and x265 medium, 4 QPs and 4
# bitrates each: 32 rows. BATCH=4: one 1080p clip, x264 medium at 4 QPs.
#
# With BASELINE (another build folder) its zrharness is timed as "base" in the same rounds, so
# two builds meet the same load.
# Usage: bench/compare/peers.sh BUILD_DIR [FRAMES=60] [WORK_DIR]
# Environment: BATCH (32 or 4), RUNS (rounds, 5), JOBS (nproc), BASELINE.
set -euo pipefail

build=$(cd "${1:?usage: peers.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-60}
batch=${BATCH:-32}
runs=${RUNS:-5}
jobs=${JOBS:-$(nproc)}
case "$batch" in
  32) size=1280x720 clips="a b" encoders="100 101" modes="bitrate qp" ;;
  4) size=1920x1080 clips="a" encoders="100" modes="qp" ;;
  *) echo "BATCH is 32 or 4, not $batch" >&2; exit 2 ;;
esac
width=${size%x*}
height=${size#*x}
qps="22 27 32 37"
bitrates="1000 2000 4000 8000"

if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
mkdir -p "$root/work/clips" "$root/work/configure" "$root/result" "$root/peer"
make_clip() {
  [ -f "$1" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=30" -vf "$2" \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$1" </dev/null
}
make_clip "$root/work/clips/a.yuv" "null"
[[ $clips == *b* ]] && make_clip "$root/work/clips/b.yuv" "hflip,hue=h=120"

# The rows, one a line: clip, ffmpeg encoder, stream format, rate option, value.
rows="$root/rows.txt"
: >"$rows"
{
  echo '<?xml version="1.0"?>'
  echo '<tests>'
  for clip in $clips; do
    for encoder in $encoders; do
      if [ "$encoder" = 100 ]; then codec=libx264 format=h264; else codec=libx265 format=hevc; fi
      for mode in $modes; do
        if [ "$mode" = qp ]; then
          rc=0 element=QPISlice values=$qps
        else
          rc=2 element=bitrate values=$bitrates
        fi
        echo "  <test yuvfile=\"clips/$clip.yuv\" encodetype=\"$encoder\" width=\"$width\"" \
             "height=\"$height\" fps=\"30\" frameCount=\"$frames\" rc_mode=\"$rc\"" \
             "preset=\"medium\" optstring=\"preset=medium\">"
        echo "    <$element value=\"${values// /;}\"/>"
        echo '  </test>'
        for v in $values; do
          if [ "$mode" = qp ]; then opt="-qp $v"; else opt="-b:v ${v}k"; fi
          echo "$clip $codec $format $opt" >>"$rows"
        done
      done
    done
  done
  echo '</tests>'
} >"$root/work/configure/bench.xml"

raw="-f rawvideo -pix_fmt yuv420p -s $size -r 30"
# One row of a peer: MODE (encode or script), then the row's fields.
cat >"$root/row.sh" <<SH
#!/usr/bin/env bash
set -e
mode=\$1 clip=\$2 codec=\$3 format=\$4 opt="\$5 \$6"
id="\$clip-\$codec-\${6}"
in="$root/work/clips/\$clip.yuv"
params=()
[ "\$codec" = libx265 ] && params=(-x265-params log-level=error)
if [ "\$mode" = encode ]; then
  exec ffmpeg -nostdin -v error $raw -i "\$in" -frames:v $frames -c:v "\$codec" -preset medium \
    \$opt "\${params[@]}" -f null -
fi
out="$root/peer/\$id.\$format"
ffmpeg -nostdin -v error $raw -i "\$in" -frames:v $frames -c:v "\$codec" -preset medium \$opt \
  "\${params[@]}" -f "\$format" -y "\$out"
ffmpeg -nostdin -v error -i "\$out" $raw -i "\$in" -lavfi \
  "[0:v]split[d1][d2];[1:v]split[s1][s2];[d1][s1]psnr=stats_file=$root/peer/\$id.psnr;[d2][s2]ssim=stats_file=$root/peer/\$id.ssim" \
  -f null -
SH
chmod +x "$root/row.sh"
# A peer's whole batch: MODE.
cat >"$root/peer.sh" <<SH
#!/usr/bin/env bash
xargs -P $jobs -L 1 "$root/row.sh" "\$1" <"$rows"
SH
chmod +x "$root/peer.sh"

harness="$build/bin/zrharness"
cd "$root/work"
echo "$(wc -l <"$rows") rows at $size, $frames frames; $jobs at once for the peers"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
# -compare always ends with status 1; -fresh: no row is taken from an earlier run's results.
# Rounds of one run of each command, the order turned each round, so that a change of the
# machine's load falls on all three.
commands=("jobs0" "$harness -compare -fresh -jobs 0 >/dev/null 2>&1"
          "encode" "$root/peer.sh encode" "script" "$root/peer.sh script")
if [ -n "${BASELINE:-}" ]; then
  commands+=("base" "$(cd "$BASELINE" && pwd)/bin/zrharness -compare -fresh -jobs 0 >/dev/null 2>&1")
fi
count=$((${#commands[@]} / 2))
for ((round = 0; round < runs; ++round)); do
  args=()
  for ((k = 0; k < count; ++k)); do
    c=$(((k + round) % count))
    args+=(-n "${commands[2 * c]}" "${commands[2 * c + 1]}")
  done
  hyperfine -i --runs 1 --style basic --export-json "$root/round$round.json" "${args[@]}" |
    grep -E '^Benchmark|Time'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$root"/round*.json <<'PY'
import json, statistics, sys
times, user, system = {}, {}, {}
for path in sys.argv[1:]:
    for x in json.load(open(path))["results"]:
        times.setdefault(x["command"], []).append(x["times"][0])
        user.setdefault(x["command"], []).append(x["user"])
        system.setdefault(x["command"], []).append(x["system"])
median = {name: statistics.median(t) for name, t in times.items()}
for name, t in times.items():
    print(f"{name}: median {median[name]:.2f} s of {len(t)} rounds "
          f"({', '.join(f'{v:.2f}' for v in t)}), user {statistics.median(user[name]):.1f} s, "
          f"system {statistics.median(system[name]):.1f} s")
print(f"-jobs 0 / encode-only runner: {median['jobs0'] / median['encode']:.3f}")
print(f"-jobs 0 / script: {median['jobs0'] / median['script']:.3f}")
if "base" in median:
    print(f"baseline -jobs 0 / encode-only runner: {median['base'] / median['encode']:.3f}")
    print(f"baseline -jobs 0 / script: {median['base'] / median['script']:.3f}")
    print(f"-jobs 0 / baseline -jobs 0: {median['jobs0'] / median['base']:.3f}")
PY
