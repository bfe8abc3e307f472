#!/usr/bin/env bash
# Renders the label of the sample disk that `make run` uses, for the README.
# usage: make-readme-label.sh BUILD_DIR OUT.png
set -euo pipefail
build=${1:-build}
out=${2:-doc/sample-label.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$(dirname "$0")/make-sample-disk.sh" "$work"
"$build/lablet-batch" --subs --title "Games and utilities" --libref "SHELF-1991" \
  --out "$work/out" "$work/SAMPLE.IMG"
"$build/lablet-render" "$work/out/SAMPLE.prn" -o "$out" --dpi 150
