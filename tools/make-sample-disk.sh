#!/usr/bin/env bash
# Builds the sample floppy image that `make run` reads as A:.
set -euo pipefail
out=${1:-build/sample}
mkdir -p "$out"
img="$out/SAMPLE.IMG"
[ -f "$img" ] && exit 0
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
mkfs.fat -C --invariant -F 12 -n SAMPLEDISK "$img" 1440 >/dev/null
