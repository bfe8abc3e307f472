#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of inputs from its seed corpus, the targets side by
# side; fails when any of them finds a crash, a hang or a leak.
# usage: run-fuzzers.sh BUILD_DIR RUNS
set -euo pipefail
build=${1:-build-fuzz}
runs=${2:-4000}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
build=$(cd "$build" && pwd)
targets=("$build"/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }
pids=()
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  seeds="$root/fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/$name/corpus/"
  # A slow target may ask for fewer runs ("// fuzz-runs: PERCENT" in its source), so that the
  # check stays short: its runs are that share of RUNS.
  share=$(sed -nE 's#^// fuzz-runs: ([0-9]+)%.*#\1#p' "$root/fuzz/${name}_fuzz.cpp" 2>/dev/null | head -n 1 || true)
  target_runs=$(( runs * ${share:-100} / 100 ))
  # libFuzzer options a target asks for ("// fuzz-flags: -OPTION=VALUE ..." in its source), the
  # same in every run of it.
  flags=$(sed -nE 's#^// fuzz-flags: (.*)#\1#p' "$root/fuzz/${name}_fuzz.cpp" 2>/dev/null | head -n 1 || true)
  (cd "$work/$name" && "$target" $flags -runs="$target_runs" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
     -artifact_prefix="$work/$name/artifacts/" corpus > log 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  name=$(basename "${targets[$i]}" _fuzz)
  if wait "${pids[$i]}"; then
    echo "fuzz: $name: $(grep -E '^Done [0-9]+ runs' "$work/$name/log" || echo done)"
  else
    echo "fuzz: $name FAILED" >&2
    tail -n 40 "$work/$name/log" >&2
    ls "$work/$name/artifacts" >&2
    status=1
  fi
done
exit $status
