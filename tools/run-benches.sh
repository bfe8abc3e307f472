#!/usr/bin/env bash
# Runs every benchmark program and script of bench/.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for b in "$build"/*_bench; do echo "== $(basename "$b")"; "$b"; done
for s in "$root"/bench/*.sh; do echo "== $(basename "$s")"; LABLET_BUILD="$build" bash "$s"; done
