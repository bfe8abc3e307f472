#!/usr/bin/env bash
# lablet-render against Ghostscript, whole processes, side by side: a full label (63 file names,
# the most dots a label holds) drawn as a 300 dpi PNG, and Ghostscript's pnggray drawing a page
# of the same size and kind (a bar, a box and 31 lines of text) at 300 dpi; Ghostscript on an
# empty page gives its start-up alone. Also the PDF, and a 24-pin page from Ghostscript's lq850
# driver drawn back.
set -euo pipefail
build=${LABLET_BUILD:-build}
runs=${RUNS:-40}
render="$build/lablet-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/disk"
for i in $(seq 1 63); do printf 'x' > "$work/disk/FILE$i.TXT"; done
"$build/lablet-batch" --title "Games and utilities" --libref "SHELF-1991" --out "$work" "$work/disk" >/dev/null
label="$work/disk.prn"

cat > "$work/label.ps" <<'PS'
%!PS
<< /PageSize [216 216] >> setpagedevice
0 setgray
/Courier findfont 7 scalefont setfont
10 200 moveto 180 0 rlineto 0 8 rlineto -180 0 rlineto closepath stroke
10 200 moveto 25 0 rlineto 0 8 rlineto -25 0 rlineto closepath fill
0 1 30 { /i exch def 12 180 i 5 mul sub moveto (FILE12.TXT  | FILE33.TXT  | FILE54.TXT) show } for
showpage
PS
printf '%%!PS\n<< /PageSize [216 216] >> setpagedevice showpage\n' > "$work/empty.ps"
printf '%%!PS\n<< /PageSize [288 288] /Margins [0 0] >> setpagedevice\n0 setgray\n50 60 moveto 90 0 rlineto 0 50 rlineto -90 0 rlineto closepath fill\nnewpath 160 160 40 0 360 arc 4 setlinewidth stroke\nshowpage\n' > "$work/shapes.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=lq850 -sOutputFile="$work/lq850.prn" "$work/shapes.ps"

gs_png() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile="$work/gs.png" "$1"; }

# ms per run of a command, the best of three rounds of $runs runs
time_ms() {
  local best=""
  for round in 1 2 3; do
    local start end
    start=$(date +%s%N)
    for _ in $(seq "$runs"); do "$@" > /dev/null 2>&1; done
    end=$(date +%s%N)
    local ms=$(( (end - start) / runs / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

ours=$(time_ms "$render" "$label" -o "$work/ours.png")
pdf=$(time_ms "$render" "$label" -o "$work/ours.pdf")
vector=$(time_ms "$render" "$label" -o "$work/vector.pdf" --vector)
theirs=$(time_ms gs_png "$work/label.ps")
empty=$(time_ms gs_png "$work/empty.ps")
lq=$(time_ms "$render" "$work/lq850.prn" -o "$work/lq.png" --page-length 4in)
awk -v o="$ours" -v p="$pdf" -v v="$vector" -v t="$theirs" -v e="$empty" -v q="$lq" \
    -v ps="$(stat -c %s "$work/ours.png")" -v pdfs="$(stat -c %s "$work/ours.pdf")" \
    -v vs="$(stat -c %s "$work/vector.pdf")" -v gss="$(stat -c %s "$work/gs.png")" 'BEGIN {
  printf "%-46s %7.1f ms  %7.1f KB\n", "lablet-render, full label, 300 dpi PNG", o / 1000, ps / 1024
  printf "%-46s %7.1f ms  %7.1f KB\n", "lablet-render, full label, PDF (one image)", p / 1000, pdfs / 1024
  printf "%-46s %7.1f ms  %7.1f KB\n", "lablet-render, full label, PDF --vector", v / 1000, vs / 1024
  printf "%-46s %7.1f ms  %7.1f KB\n", "gs -sDEVICE=pnggray -r300, a label-like page", t / 1000, gss / 1024
  printf "%-46s %7.1f ms\n", "gs -sDEVICE=pnggray -r300, an empty page", e / 1000
  printf "%-46s %7.1f ms\n", "lablet-render, lq850 stream, 4 x 4 in, 300 dpi", q / 1000
  printf "lablet-render takes %.2f of Ghostscript'\''s time for the page\n", o / t
}'
