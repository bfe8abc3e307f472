#!/usr/bin/env bash
# One folder of 33,000 files (the file list keeps its 32,767 entries):
#  - the peak memory of a catalogue run, lablet-batch --catalog json, at most 12 MB;
#  - the peak memory of the interactive program after a Read of it, at most 12 MB;
#  - start-up to the about box there, within 5 ms of start-up in an empty folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/lib.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

big="$work/big"
empty="$work/empty"
mkdir -p "$big" "$empty"
(cd "$big" && seq -f 'file%05g.txt' 0 32999 | xargs touch)
lablet=$(cd "$build" && pwd)/lablet

limit_kb=$((12 * 1024))
report_rss() {  # TITLE KB
  awk -v t="$1" -v k="$2" -v l="$limit_kb" 'BEGIN {
    printf "%s\n  peak RSS %.1f MB (target at most %.0f MB) %s\n", t, k / 1024, l / 1024, (k <= l ? "ok" : "OVER")
  }'
}

rss=$(pinned_probe -- "$build/lablet-batch" --catalog json --out "$work/out" "$big" | field rss_kb)
report_rss "catalogue of a folder of 33,000 files: lablet-batch --catalog json" "$rss"
find_rss=$(pinned_probe -- find "$big" -printf '%s %f\n' | field rss_kb)
echo "  (find -printf over the same folder: $((find_rss / 1024)) MB)"

# Enter closes the about box, R reads drive A:; the first name in order shows when it is done.
rss=$(pinned_probe --tty --wait "continue." --keys '\r' --wait "ESC to exit" --keys R --wait "FILE00~1.TXT" \
  -- "$lablet" --drive A:="$big" | field rss_kb)
report_rss "the interactive program after a Read of that folder" "$rss"

starts_big=() starts_empty=()
for ((r = 0; r < rounds; r++)); do
  starts_big+=("$(cd "$big" && pinned_probe --tty --wait "continue." -- "$lablet" | field ms)")
  starts_empty+=("$(cd "$empty" && pinned_probe --tty --wait "continue." -- "$lablet" | field ms)")
done
a=$(median "${starts_big[@]}")
b=$(median "${starts_empty[@]}")
awk -v a="$a" -v b="$b" 'BEGIN {
  d = a - b
  printf "start-up to the about box in a folder of 33,000 files\n  %.2f ms, in an empty folder %.2f ms: %+.2f ms (target within 5 ms) %s\n", a, b, d, (d <= 5 ? "ok" : "OVER")
}'
