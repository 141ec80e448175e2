#!/usr/bin/env bash
# -jobs 0 on the 8 rows at 4K of peak_memory.sh inside a memory limit (a container's or a batch
# system's allocation): a systemd scope with MemoryMax (and no swap) when systemd runs, otherwise
# a cgroup made for the run under CGROUP_PARENT (a cgroup v2 folder, or a v1 memory one) and
# removed afterwards. Prints peak_memory.sh's figures, the OOM kills inside the limit and the rows
# the batch wrote (8 when none was lost).
#
# Usage: bench/compare/memory_limit.sh BUILD_DIR [FRAMES=30] [WORK_DIR]
# Environment: LIMIT (5G), CGROUP_PARENT (/sys/fs/cgroup, or /sys/fs/cgroup/memory on v1).
# Making a cgroup by hand needs root.
set -euo pipefail
build=$(cd "${1:?usage: memory_limit.sh BUILD_DIR [FRAMES] [WORK_DIR]}" && pwd)
frames=${2:-30}
limit=${LIMIT:-5G}
here=$(cd "$(dirname "$0")" && pwd)
temporary=
group=
if [ -n "${3:-}" ]; then
  root=$(mkdir -p "$3" && cd "$3" && pwd)
else
  root=$(mktemp -d)
  temporary=$root
fi
# The group is removed once its last process has ended (the batch leaves none behind).
cleanup() {
  if [ -n "$group" ]; then rmdir "$group" 2>/dev/null || echo "could not remove $group" >&2; fi
  if [ -n "$temporary" ]; then rm -rf "$temporary"; fi
}
trap cleanup EXIT
bytes=$(numfmt --from=iec "$limit")
run=(bash "$here/peak_memory.sh" "$build" "$frames" "$root")

state=$(systemctl is-system-running 2>/dev/null || true)
if [ "$state" = running ] || [ "$state" = degraded ]; then
  echo "systemd scope, MemoryMax=$limit"
  systemd-run --scope --quiet -p MemoryMax="$bytes" -p MemorySwapMax=0 "${run[@]}"
  echo "(OOM kills in the scope: see journalctl; rows written below)"
else
  if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    parent=${CGROUP_PARENT:-/sys/fs/cgroup}
    mkdir "$parent/zr-memory-limit-$$"
    group="$parent/zr-memory-limit-$$"
    echo "$bytes" >"$group/memory.max"
    [ -f "$group/memory.swap.max" ] && echo 0 >"$group/memory.swap.max"
    kills() { awk '/^oom_kill / {print $2}' "$group/memory.events"; }
  else
    parent=${CGROUP_PARENT:-/sys/fs/cgroup/memory}
    mkdir "$parent/zr-memory-limit-$$"
    group="$parent/zr-memory-limit-$$"
    echo "$bytes" >"$group/memory.limit_in_bytes"
    [ -f "$group/memory.memsw.limit_in_bytes" ] && echo "$bytes" >"$group/memory.memsw.limit_in_bytes"
    kills() { awk '/^oom_kill / {print $2}' "$group/memory.oom_control"; }
  fi
  echo "cgroup $group, limit $limit"
  bash -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' _ "$group" "${run[@]}"
  echo "OOM kills inside the limit: $(kills)"
fi
echo "rows written: $(awk 'NR > 2 && NF > 1' "$root/result/4k.xml.csv" | wc -l) of 8"
