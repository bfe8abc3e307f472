#!/usr/bin/env bash
# A long fuzzing campaign: every fuzz target at once, the cores shared among them (each at a low
# priority, so that other work on the machine goes first), each in
# libFuzzer's fork mode (a crash, a hang or a leak is kept as an artifact and the campaign goes
# on). The corpora are kept from one campaign to the next; a target stops early once it has made
# RUNS runs. At the end one line per target: runs, runs per second, coverage, corpus, findings.
# usage: fuzz-campaign.sh HOURS [BUILD_DIR]
#   CORES=N   cores to use (default: all);  RUNS=N  runs a target may make (default 10000000)
#   CAMPAIGN_DIR=DIR  where the corpora and findings stay (default BUILD_DIR/campaign)
set -euo pipefail
hours=${1:?usage: fuzz-campaign.sh HOURS [BUILD_DIR]}
build=$(cd "${2:-build-fuzz}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${CORES:-$(nproc)}
max_runs=${RUNS:-10000000}
out=${CAMPAIGN_DIR:-$build/campaign}
seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); print (s < 1 ? 1 : s) }')
shopt -s nullglob
targets=("$build"/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }
count=${#targets[@]}

# The runs so far of a fork-mode log: its last "#N:" line.
runs_of() { grep -aoE '^#[0-9]+' "$1" 2>/dev/null | tail -n 1 | tr -d '#' || true; }

pids=()
names=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  name=$(basename "$target" _fuzz)
  # Cores shared out evenly, the first targets taking what does not divide.
  workers=$(( cores / count + (i < cores % count ? 1 : 0) ))
  [ "$workers" -ge 1 ] || workers=1
  dir="$out/$name"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  [ -d "$root/fuzz/corpus/$name" ] && cp -n "$root/fuzz/corpus/$name"/* "$dir/corpus/" 2>/dev/null || true
  # libFuzzer options a target asks for ("// fuzz-flags: -OPTION=VALUE ..." in its source), the
  # same in every run of it.
  flags=$(sed -nE 's#^// fuzz-flags: (.*)#\1#p' "$root/fuzz/${name}_fuzz.cpp" 2>/dev/null | head -n 1 || true)
  # Each target leads a process group of its own, its workers in it, so that it can be stopped whole.
  (cd "$dir" && exec setsid nice -n 10 "$target" $flags -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
     -artifact_prefix="$dir/artifacts/" corpus > "$dir/log" 2>&1) &
  pids+=($!)
  names+=("$name")
  echo "fuzz-campaign: $name on $workers core(s), up to ${seconds}s or $max_runs runs, in $dir"
done

# Stops a target that has made its runs; waits for all.
start=$(date +%s)
running=${#pids[@]}
while [ "$running" -gt 0 ]; do
  sleep 10
  running=0
  for i in "${!pids[@]}"; do
    kill -0 "${pids[$i]}" 2>/dev/null || continue
    running=$((running + 1))
    runs=$(runs_of "$out/${names[$i]}/log")
    if [ -n "$runs" ] && [ "$runs" -ge "$max_runs" ]; then
      kill -TERM -- "-${pids[$i]}" 2>/dev/null || true
    fi
  done
done
# (A target the shell has already reaped is no longer its child to wait for.)
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
elapsed=$(( $(date +%s) - start ))

printf '\n%-18s %10s %8s %7s %8s %7s %s\n' target runs runs/s cov ft corpus "oom/timeout/crash"
for name in "${names[@]}"; do
  log="$out/$name/log"
  last=$(grep -aE '^#[0-9]+:' "$log" | tail -n 1 || true)
  runs=$(runs_of "$log")
  runs=${runs:-0}
  time=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<< "$last")
  time=${time:-$elapsed}
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<< "$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<< "$last")
  findings=$(sed -nE 's#.*oom/timeout/crash: ([0-9]+/[0-9]+/[0-9]+).*#\1#p' <<< "$last")
  files=$(find "$out/$name/corpus" -type f | wc -l)
  printf '%-18s %10s %8s %7s %8s %7s %s\n' "$name" "$runs" "$(( runs / (time > 0 ? time : 1) ))" \
    "${cov:-?}" "${ft:-?}" "$files" "${findings:-?}"
done
found=$(find "$out" -path '*/artifacts/*' -type f | wc -l)
echo "fuzz-campaign: ${elapsed}s; $found finding(s) kept under $out/*/artifacts"
[ "$found" -eq 0 ]
