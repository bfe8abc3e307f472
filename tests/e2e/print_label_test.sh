#!/usr/bin/env bash
# Reads a FAT image as A:, types a title and a library reference, prints the label to a file
# target in a real terminal, and compares every byte with the label built here from its rules.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/label_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n LABELTEST "$img" 1440 >/dev/null
for entry in "ZETA.TXT 300" "ALPHA.EXE 5000" "MIDDLE.DOC 40"; do
  set -- $entry
  head -c "$2" /dev/zero > "$E2E_WORK/$1"
  mcopy -i "$img" "$E2E_WORK/$1" "::/$1"
done
names=(ALPHA.EXE MIDDLE.DOC ZETA.TXT)
size=1457664
free=$(image_free_bytes "$img")
title="Games and tools of the year 1991"  # longer than both of its fields
libref="SHELF-7"
run="$E2E_WORK/run"
mkdir "$run"

day_before=$(date +'%A %B %-d, %Y')
e2e_start "$run" "$LABLET" --drive "A:=$img" --printer "$run/out.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: LABELTEST"
e2e_keys t
e2e_type "$title"
e2e_keys Enter
e2e_wait "${title:0:20}"
e2e_keys l
e2e_type "$libref"
e2e_keys Enter
e2e_wait "$libref"
[ ! -e "$run/out.prn" ] || e2e_fail "the target file exists before anything was printed"

e2e_keys p
compare_label "$run/out.prn" "$day_before" "$size" "$free" LABELTEST "$title" "$libref" "${names[@]}" \
  || e2e_fail "the label's bytes differ"

e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
cmp -s "$E2E_WORK/expected.prn" "$run/out.prn" || e2e_fail "bytes were added after the label"
echo PASS
