#!/usr/bin/env bash
# A catalogue of a host tree of 30,000 files in 100 folders, beside find listing the same tree
# with every size: lablet-batch --subs --catalog json against find -printf '%s %f\n'.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree="$work/tree"
for d in $(seq 0 99); do mkdir -p "$tree/DIR$d"; done
# File k of every folder has the same size; the sizes themselves are scattered.
for k in $(seq 0 299); do
  names=()
  for d in $(seq 0 99); do names+=("$tree/DIR$d/F$k.DAT"); done
  truncate -s $(((k * 7919 + 13) % 100000)) "${names[@]}"
done

ours=(-- "$build/lablet-batch" --subs --catalog json --out "$work/out" "$tree")
peer=(-- find "$tree" -printf '%s %f\n')
side_by_side "host tree, 30,000 files in 100 folders: lablet-batch --subs --catalog json" 1.0 find ours peer
