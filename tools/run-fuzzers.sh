#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of inputs from its seed corpus.
# usage: run-fuzzers.sh BUILD_DIR RUNS
set -euo pipefail
build=${1:-build-fuzz}
runs=${2:-20000}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for target in "$build"/*_fuzz; do
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "fuzz: $name, $runs runs"
  if ! "$target" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 "$work" 2>"$work.log"; then
    tail -n 40 "$work.log"
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
