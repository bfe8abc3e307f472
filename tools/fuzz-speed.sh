#!/usr/bin/env bash
# Measures each fuzz target's speed: runs it on one core for a fixed time, starting from a copy
# of its seed corpus, and prints the runs per second libFuzzer counted.
# usage: fuzz-speed.sh [BUILD_DIR] [SECONDS] [TARGET...]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do targets+=("$build/${name%_fuzz}_fuzz"); done
else
  targets=("$build"/*_fuzz)
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }
printf '%-22s %10s %8s %8s\n' target runs runs/s cov
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name/corpus"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name/corpus/"
  # libFuzzer options a target asks for ("// fuzz-flags: -OPTION=VALUE ..." in its source), the
  # same in every run of it.
  flags=$(sed -nE 's#^// fuzz-flags: (.*)#\1#p' "$root/fuzz/${name}_fuzz.cpp" 2>/dev/null | head -n 1 || true)
  (cd "$work/$name" && "$target" $flags -max_total_time="$seconds" -max_len=65536 -timeout=20 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name/" corpus \
     > log 2>&1) || { echo "$name: FAILED" >&2; tail -n 30 "$work/$name/log" >&2; exit 1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name/log")
  cov=$(grep -oE 'cov: [0-9]+' "$work/$name/log" | tail -n 1 | cut -d' ' -f2)
  printf '%-22s %10s %8s %8s\n' "$name" "$runs" "$rate" "${cov:-?}"
done
