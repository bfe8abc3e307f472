#!/usr/bin/env bash
# Line coverage of every source file, from the whole test suite and the fuzz targets run over
# their corpora (the seeds, and what a campaign kept), in a build made with LABLET_COVERAGE.
# Prints one line a file and the total of each room; fails when the FAT volume or the ESC/P
# printer model is covered below 90%.
# usage: coverage.sh BUILD_DIR [CAMPAIGN_DIR]
set -euo pipefail
build=$(cd "${1:-build-coverage}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
campaign=${2:-$root/build-fuzz/campaign}
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
raw="$build/coverage/raw"
rm -rf "$build/coverage"
mkdir -p "$raw"
export LLVM_PROFILE_FILE="$raw/%p-%m.profraw"

echo "coverage: the test suite"
ctest --test-dir "$build" -j "${JOBS:-6}" > "$build/coverage/ctest.log" 2>&1 ||
  { tail -n 30 "$build/coverage/ctest.log" >&2; echo "coverage: some tests failed" >&2; exit 1; }
echo "coverage: the fuzz targets over their corpora"
shopt -s nullglob
for target in "$build"/*_fuzz; do
  name=$(basename "$target" _fuzz)
  dirs=()
  [ -d "$root/fuzz/corpus/$name" ] && dirs+=("$root/fuzz/corpus/$name")
  [ -d "$campaign/$name/corpus" ] && dirs+=("$campaign/$name/corpus")
  [ ${#dirs[@]} -gt 0 ] || continue
  (cd "$build/coverage" && "$target" -runs=0 -timeout=60 -rss_limit_mb=4096 "${dirs[@]}" > "$name.log" 2>&1) ||
    { tail -n 20 "$build/coverage/$name.log" >&2; echo "coverage: $name failed on its corpus" >&2; exit 1; }
done

"$profdata" merge -sparse "$raw"/*.profraw -o "$build/coverage/all.profdata"
objects=()
for f in "$build"/* "$build"/*.so; do
  [ -f "$f" ] && [ -x "$f" ] && cmp -s -n 4 "$f" <(printf '\177ELF') && objects+=(-object "$f")
done
# One line a source file: its lines and the share of them run.
"$cov" report "${objects[@]:1}" -instr-profile="$build/coverage/all.profdata" \
  -ignore-filename-regex='(/usr/|/tests/|/fuzz/|/bench/)' > "$build/coverage/report.txt"
awk -v root="$root/" '
  /^Filename/ || /^---/ || NF < 10 { next }
  $1 == "TOTAL" { total_lines = $8; total_missed = $9; next }
  { file = $1; sub(root, "", file); lines = $8; missed = $9
    printf "%-48s %6d lines %6.1f%%\n", file, lines, lines ? 100 * (lines - missed) / lines : 100
    room = file; sub(/\/[^\/]*$/, "", room)
    if (file ~ /(^|\/)platform\/dos\/fat_/) room = "the FAT volume (platform/dos/fat_*)"
    if (file ~ /(^|\/)preview\/escp_/) room = "the ESC/P model (preview/escp_*)"
    rl[room] += lines; rm[room] += missed }
  END {
    print ""
    for (r in rl) printf "%-48s %6d lines %6.1f%%\n", r, rl[r], 100 * (rl[r] - rm[r]) / rl[r]
    printf "%-48s %6d lines %6.1f%%\n", "all", total_lines, 100 * (total_lines - total_missed) / total_lines
    for (r in rl) if (r ~ /^the / && 100 * (rl[r] - rm[r]) / rl[r] < 90) { print "coverage: " r " below 90%"; bad = 1 }
    exit bad
  }' "$build/coverage/report.txt"
