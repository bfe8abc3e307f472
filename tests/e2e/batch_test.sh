#!/usr/bin/env bash
# lablet-batch on a folder of images made with mkfs.fat and mtools: one label each, with the same
# bytes as the interactive Print of the same disk and settings; a catalogue that lists what
# `mdir -/ -a` lists; a broken image that fails alone.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC LC_ALL=C
source "$(dirname "$0")/tmux_lib.sh"
batch="$LABLET_BUILD/lablet-batch"
disks="$E2E_WORK/disks"
mkdir -p "$disks"

bash "$LABLET_SOURCE/tools/make-sample-disk.sh" "$E2E_WORK/sample"
cp "$E2E_WORK/sample/SAMPLE.IMG" "$disks/games.img"
mkfs.fat -C --invariant -F 12 -n TOOLS "$disks/tools.img" 720 >/dev/null
for n in 1 2 3; do
  head -c $((n * 700)) /dev/zero > "$E2E_WORK/F$n.TXT"
  mcopy -i "$disks/tools.img" "$E2E_WORK/F$n.TXT" "::/F$n.TXT"
done
mmd -i "$disks/tools.img" ::/DEEP
mcopy -i "$disks/tools.img" "$E2E_WORK/F1.TXT" ::/DEEP/INNER.DOC
head -c 4096 /dev/urandom > "$disks/broken.img"

out="$E2E_WORK/out"
status=0
"$batch" --subs --catalog csv --out "$out" "$disks"/*.img 2> "$E2E_WORK/errors" || status=$?
[ "$status" = 1 ] || e2e_fail "exit status $status, not 1, with one broken image"
[ "$(wc -l < "$E2E_WORK/errors")" = 1 ] && grep -q 'broken.img' "$E2E_WORK/errors" \
  || e2e_fail "expected one error line, for broken.img: $(cat "$E2E_WORK/errors")"
for name in games tools; do
  [ -s "$out/$name.prn" ] || e2e_fail "no label for $name"
done
[ ! -e "$out/broken.prn" ] || e2e_fail "a label for the broken image"

# The catalogue lists every file that mdir lists, in every directory.
for name in games tools; do
  mdir -/ -a -b -i "$disks/$name.img" :: | grep -v '/$' | sed 's|^::/|A:/|; s|/|\\|g' | sort > "$E2E_WORK/mdir.txt"
  awk -F, -v src="$disks/$name.img" '$1 == src { print $6 $5 }' "$out/catalog.csv" | sort > "$E2E_WORK/ours.txt"
  diff "$E2E_WORK/mdir.txt" "$E2E_WORK/ours.txt" || e2e_fail "the catalogue of $name differs from mdir"
done

# The interactive Print of the same disk, subdirectories included, gives the same bytes.
run="$E2E_WORK/run"
mkdir "$run"
e2e_start "$run" "$LABLET" --drive "A:=$disks/tools.img" --printer "$run/tools.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Include Subs: OFF"
e2e_keys o
e2e_wait "Exclude Subs"
e2e_keys e
e2e_wait "Include Subs: ON"
e2e_keys Escape
e2e_wait_gone "Show File Names"
e2e_keys r
e2e_wait "Volume ID: TOOLS"
e2e_keys p
want=$(stat -c %s "$out/tools.prn")
end=$((SECONDS + E2E_DEADLINE_S))
until [ -e "$run/tools.prn" ] && [ "$(stat -c %s "$run/tools.prn")" -ge "$want" ]; do
  ((SECONDS < end)) || e2e_fail "the interactive label did not arrive"
  sleep 0.05
done
cmp "$out/tools.prn" "$run/tools.prn" || e2e_fail "batch and interactive labels differ"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of lablet"

# Pictures, and a title made from the volume and the source's name.
"$batch" --format pdf --title "{name} / {volume}" --out "$E2E_WORK/pdf" "$disks/tools.img"
pdftoppm -png -r 50 "$E2E_WORK/pdf/tools.pdf" "$E2E_WORK/pdf/page" || e2e_fail "the PDF does not render"
grep -qa 'tools / TOOLS' "$E2E_WORK/pdf/tools.prn" || e2e_fail "the title was not expanded"
echo PASS
