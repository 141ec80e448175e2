#!/bin/bash
# The vmaf_pairs test fixture: rebuilds the shared VMAF reference pairs into OUT with the shared
# folder's own make-pairs.sh and checks every file against its pairs.sha256, loudly; marks OUT
# verified only then. Pairs already there and verified are checked again, not rebuilt.
# Usage: make_pairs.sh REFERENCE_DIR OUT
set -uo pipefail
ref=$1 out=$2
if [[ ! -f $ref/pairs.txt ]]; then
  echo "*** VMAF REFERENCE DATA ABSENT: $ref has no pairs.txt; the libvmaf comparison is SKIPPED ***"
  exit 0
fi
rm -f "$out/.verified"
mkdir -p "$out"
if ! (cd "$out" && sha256sum --quiet -c "$ref/pairs.sha256" >/dev/null 2>&1); then
  bash "$ref/make-pairs.sh" "$out" || { echo "*** make-pairs.sh FAILED ***"; exit 1; }
  if ! (cd "$out" && sha256sum --quiet -c "$ref/pairs.sha256"); then
    echo "*** THE REBUILT VMAF PAIRS DIFFER FROM pairs.sha256 (above): ffmpeg's generators or decoders changed ***"
    exit 1
  fi
fi
touch "$out/.verified"
echo "VMAF reference pairs in $out verified against pairs.sha256"
