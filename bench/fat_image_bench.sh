#!/usr/bin/env bash
# A FAT16 image of 5,000 files in 20 folders read and labelled, beside mdir listing it whole:
# lablet-batch --subs against mdir -/ -a.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

content="$work/content"
for d in $(seq 0 19); do
  mkdir -p "$content/SUB$d"
  for k in $(seq 0 249); do printf '%*s' $(((d * 250 + k) * 7919 % 1500)) '' > "$content/SUB$d/F$k.TXT"; done
done
image="$work/bench.img"
mkfs.fat -C --invariant -F 16 -s 1 -n BENCH "$image" 32768 > /dev/null
mcopy -s -i "$image" "$content"/* ::/

ours=(-- "$build/lablet-batch" --subs --out "$work/out" "$image")
peer=(-- mdir -/ -a -i "$image" ::)
side_by_side "FAT16 image, 5,000 files in 20 folders: lablet-batch --subs" 0.5 mdir ours peer
