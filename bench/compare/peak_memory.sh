#!/usr/bin/env bash
# Peak memory of -jobs 0 at 4K: one 3840x2160 testsrc2 clip of FRAMES frames, x264 medium and x265
# medium at 4 QPs (8 rows, encoders' default threads). Samples the summed resident memory of the
# batch and every process under it (row processes, decoders) every 0.1 s, and the system's
# MemAvailable, and prints the peaks.
#
# Usage: bench/compare/peak_memory.sh BUILD_DIR [FRAMES=30] [WORK_DIR]; JOBS (0, or "serial" for
# a batch without -jobs), ENCODERS (catalogue ids, "100 101"), PRESET (medium).
set -euo pipefail
build=$(cd "${1:?usage: peak_memory.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-30}
jobs=${JOBS:-0}
encoders=${ENCODERS:-100 101}
preset=${PRESET:-medium}
jobs_option=(-jobs "$jobs")
[ "$jobs" = serial ] && jobs_option=()
if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
fi
mkdir -p "$root/work/clips" "$root/work/configure" "$root/result"
clip="$root/work/clips/a.yuv"
[ -f "$clip" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=3840x2160:rate=30" \
  -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "$clip" </dev/null
{
  echo '<?xml version="1.0"?><tests>'
  for encoder in $encoders; do
    echo "<test yuvfile=\"clips/a.yuv\" encodetype=\"$encoder\" width=\"3840\" height=\"2160\"" \
         "fps=\"30\" frameCount=\"$frames\" rc_mode=\"0\" preset=\"$preset\"" \
         "optstring=\"preset=$preset\"><QPISlice value=\"22;27;32;37\"/></test>"
  done
  echo '</tests>'
} >"$root/work/configure/4k.xml"
cd "$root/work"
available() { awk '/MemAvailable/ {print $2}' /proc/meminfo; }
before=$(available)
start=$(date +%s.%N)
"$build/bin/zrharness" -compare -fresh "${jobs_option[@]}" >/dev/null 2>&1 &
batch=$!
peak=0
largest=0
lowest=$before
while kill -0 "$batch" 2>/dev/null; do
  # The batch and all its descendants.
  pids=$(ps -e -o pid=,ppid= | awk -v root="$batch" '
    { parent[$1] = $2 } END { tree[root] = 1; changed = 1
      while (changed) { changed = 0; for (p in parent) if (!(p in tree) && (parent[p] in tree)) { tree[p] = 1; changed = 1 } }
      for (p in tree) printf "%s,", p }')
  read -r sum most < <(ps -o rss= -p "${pids%,}" 2>/dev/null |
    awk '{s += $1; if ($1 > m) m = $1} END {print s + 0, m + 0}')
  [ "$most" -gt "$largest" ] && largest=$most
  [ "$sum" -gt "$peak" ] && peak=$sum
  now=$(available)
  [ "$now" -lt "$lowest" ] && lowest=$now
  sleep 0.1
done
wait "$batch" || true
end=$(date +%s.%N)
rows=$(($(wc -w <<<"$encoders") * 4))
echo "-jobs $jobs, 4K x $frames frames, $rows rows: $(echo "$end - $start" | bc) s"
echo "peak summed RSS of the batch and its processes: $((peak / 1024)) MB"
echo "largest RSS of one process: $((largest / 1024)) MB"
echo "MemAvailable before $((before / 1024)) MB, lowest during the run $((lowest / 1024)) MB"
awk -F', ' 'NR > 2 {split($10, codec, ","); print "  " codec[1] " QP " $8 ": PSNR " $6 ", bitrate " $9}' "$root/result/4k.xml.csv"
