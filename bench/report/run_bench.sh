#!/usr/bin/env bash
# Times zrreport on large result folders: 100,000 and 1,000,000 rows (8 configurations x N clips
# x 5 rate points, tables without sidecars, and 100,000 rows with sidecars), made by
# report/testing/synthetic_results.py in the work folder. Prints each run's median time, its peak
# memory (maximum resident set, from /usr/bin/time) and the page's size; with a BASELINE zrreport
# (another build, e.g. main's) the same for it and the ratios, measured in the same run.
# Usage: bench/report/run_bench.sh BUILD_DIR [BASELINE_ZRREPORT] [WORK_DIR]
set -euo pipefail
build=${1:?usage: run_bench.sh BUILD_DIR [BASELINE_ZRREPORT] [WORK_DIR]}
baseline=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
zrreport=$(cd "$build" && pwd)/bin/zrreport
[ -x "$zrreport" ] || { echo "no $zrreport: build first" >&2; exit 1; }
if [ -n "${3:-}" ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
gen="$here/../../report/testing/synthetic_results.py"
[ -d "$work/r100k" ] || python3 "$gen" "$work/r100k" 100000 --csv-only
[ -d "$work/r100kj" ] || python3 "$gen" "$work/r100kj" 100000
[ -d "$work/r1m" ] || python3 "$gen" "$work/r1m" 1000000 --csv-only
mkdir -p "$work/out"

names=() cmds=()
for folder in r100k r100kj r1m; do
  names+=("$folder") cmds+=("$zrreport $work/$folder -o $work/out/$folder.html")
  if [ -n "$baseline" ]; then
    names+=("$folder-baseline") cmds+=("$baseline $work/$folder -o $work/out/$folder-baseline.html")
  fi
done
args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
hyperfine -N --warmup 1 --runs "${RUNS:-3}" --export-json "$work/result.json" --output null \
  "${args[@]}" >/dev/null

# Peak memory and page size of one more run of each.
: >"$work/peaks"
for i in "${!names[@]}"; do
  /usr/bin/time -f "%M" -o "$work/peak" ${cmds[$i]} >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; exit 1; }
  echo "${names[$i]} $(cat "$work/peak") $(stat -c %s "$work/out/${names[$i]}.html")" >>"$work/peaks"
done

python3 - "$work/result.json" "$work/peaks" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
peaks = {}
for line in open(sys.argv[2]):
    name, kb, size = line.split()
    peaks[name] = (int(kb) * 1024, int(size))
print("%-16s %10s %12s %12s" % ("folder", "median s", "peak MB", "page MB"))
for name, t in times.items():
    mem, size = peaks[name]
    print("%-16s %10.3f %12.1f %12.1f" % (name, t, mem / 1e6, size / 1e6))
for name in times:
    if name + "-baseline" in times:
        b = name + "-baseline"
        print("%s: time %.3fx, peak memory %.3fx, page %.3fx the baseline's" %
              (name, times[name] / times[b], peaks[name][0] / peaks[b][0],
               peaks[name][1] / peaks[b][1]))
PY
