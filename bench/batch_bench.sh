#!/usr/bin/env bash
# Labels per second of lablet-batch over 200 floppy images (the sample disk's files), as printer
# bytes alone, with the catalogue, and rendered as PNG and as PDF (on every core); mdir over the
# same images for scale; and what a PNG batch costs against the printer bytes alone.
set -euo pipefail
build=${LABLET_BUILD:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
batch="$build/lablet-batch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
bash "$root/tools/make-sample-disk.sh" "$work/sample"
mkdir "$work/disks"
for i in $(seq -w 1 200); do cp "$work/sample/SAMPLE.IMG" "$work/disks/disk$i.img"; done

seconds=0
rate() {  # label COMMAND...
  local what=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
  awk -v w="$what" -v t="$seconds" 'BEGIN { printf "%-34s %6.2f s  %7.1f labels/s\n", w, t, 200 / t }'
}
rate "lablet-batch, printer bytes" "$batch" --out "$work/prn" "$work"/disks/*.img
prn=$seconds
rate "lablet-batch --subs --catalog json" "$batch" --subs --catalog json --out "$work/json" "$work"/disks/*.img
rate "lablet-batch --format png" "$batch" --format png --out "$work/png" "$work"/disks/*.img
png=$seconds
rate "lablet-batch --format pdf" "$batch" --format pdf --out "$work/pdf" "$work"/disks/*.img
rate "mdir -/ -a on each image" bash -c 'for f in "$0"/*.img; do mdir -/ -a -i "$f" :: ; done' "$work/disks"
awk -v p="$png" -v r="$prn" -v c="$(nproc)" 'BEGIN { printf "a PNG batch costs %.1f x the printer bytes alone, on %d cores\n", p / r, c }'
