#!/usr/bin/env bash
# lablet-batch over 200 floppy images of 200 files each, as whole processes in one run: without a
# catalogue, recording into a new one, the rescan of the unchanged collection, and --verify. The
# cost of --db a disk is the difference to the run without it.
set -euo pipefail
build=${LABLET_BUILD:-build}
batch="$build/lablet-batch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
mkdir -p "$work/content" "$work/disks"
for i in $(seq 1 200); do head -c $((i * 17 % 4000)) /dev/zero > "$work/content/FILE$i.TXT"; done
mkfs.fat -C --invariant -F 12 -n BENCH "$work/base.img" 1440 > /dev/null
mcopy -i "$work/base.img" "$work/content"/* ::/
for i in $(seq -w 1 200); do cp "$work/base.img" "$work/disks/disk$i.img"; done

seconds() {  # COMMAND...: the wall time of COMMAND
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
plain=$(seconds "$batch" --out "$work/plain" "$work"/disks/*.img)
first=$(seconds "$batch" --db "$work/catalog.sqlite" --out "$work/db" "$work"/disks/*.img)
again=$(seconds "$batch" --db "$work/catalog.sqlite" --out "$work/db" "$work"/disks/*.img)
verify=$(seconds "$batch" --db "$work/catalog.sqlite" --verify --out "$work/db" "$work"/disks/*.img)
awk -v p="$plain" -v f="$first" -v a="$again" -v v="$verify" 'BEGIN {
  printf "%-44s %6.3f s  %6.2f ms a disk\n", "lablet-batch, no catalogue", p, p * 5
  printf "%-44s %6.3f s  %6.2f ms a disk\n", "lablet-batch --db, first run", f, f * 5
  printf "%-44s %6.3f s  %6.2f ms a disk\n", "lablet-batch --db, rescan (all unchanged)", a, a * 5
  printf "%-44s %6.3f s  %6.2f ms a disk\n", "lablet-batch --db --verify", v, v * 5
  printf "recording a disk of 200 entries: %.2f ms beside %.2f ms to read and label it\n", (f - p) * 5, p * 5
  printf "rescan of the unchanged collection: %.1f%% of the first run\n", 100 * a / f
}'
