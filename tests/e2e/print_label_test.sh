#!/usr/bin/env bash
# Reads a FAT image as A:, types a title and a library reference, prints the label to a file
# target in a real terminal, and compares every byte with the label built here from its rules.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C
source "$(dirname "$0")/tmux_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n LABELTEST "$img" 1440 >/dev/null
for entry in "ZETA.TXT 300" "ALPHA.EXE 5000" "MIDDLE.DOC 40"; do
  set -- $entry
  head -c "$2" /dev/zero > "$E2E_WORK/$1"
  mcopy -i "$img" "$E2E_WORK/$1" "::/$1"
done
names=(ALPHA.EXE MIDDLE.DOC ZETA.TXT)
size=1457664
free=$(mdir -i "$img" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')
title="Games and tools of the year 1991"  # longer than both of its fields
libref="SHELF-7"
run="$E2E_WORK/run"
mkdir "$run"

# The label for the date given, in its printed order.
expected_label() {
  local day=$1
  local used=$(( (1000 * (size - free) + size) / (2 * size) ))  # 500 x used ratio, half up
  local slash=('\x83' '\x81' '\x85' '\x81' '\x89' '\x81' '\x91' '\x81' '\xa1' '\x81' '\xc1' '\x81')
  local i r
  printf '\x1b3\x24\x1bZ\xf6\x01\xff'
  if ((used > 0)); then
    for ((i = 0; i < used - 1; i++)); do printf "${slash[i % 12]}"; done
    printf '\xff'
  fi
  for ((i = used; i < 500; i++)); do printf '\x81'; done
  printf '\xff\x1b3\x15\x1bG\x0f\x1bS\x01\r\n'
  printf 'Disk size:%5dk.  Free bytes:%7d.\r\n' $(( (size + 512) / 1024 )) "$free"
  printf 'Labeled %s.\r\n' "$day"
  printf 'Volume name: %-11.11s  Lablet Ver. 2.11\r\n' LABELTEST
  printf '%-30.30s%11.11s\r\n \r\n' "$title" "$libref"
  printf '\x12\x1bT\x1bE%-25.25s\r\n' "$title"
  printf '\x1bF\x1b3\x12\x0f\x1bS\x01'
  for ((i = 0; i < 13; i++)); do printf '\xcd'; done; printf '\xd1'
  for ((i = 0; i < 14; i++)); do printf '\xcd'; done; printf '\xd1'
  for ((i = 0; i < 13; i++)); do printf '\xcd'; done; printf '\r\n'
  for ((r = 0; r < 21; r++)); do
    printf '%-12s \xb3 %-12s \xb3 %s\r\n' "${names[r]:-}" "${names[r + 21]:-}" "${names[r + 42]:-}"
  done
  printf '\r\n\r\n\r\n\r\n\r\n\x1b3\x10\r\n'
}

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
expected_label "$day_before" > "$E2E_WORK/expected.prn"
want=$(stat -c %s "$E2E_WORK/expected.prn")
end=$((SECONDS + E2E_DEADLINE_S))
until [ -e "$run/out.prn" ] && [ "$(stat -c %s "$run/out.prn")" -ge "$want" ]; do
  ((SECONDS < end)) || e2e_fail "the label did not reach the file"
  sleep 0.05
done
day_after=$(date +'%A %B %-d, %Y')
if ! cmp "$E2E_WORK/expected.prn" "$run/out.prn"; then
  # The label was printed as the date turned.
  expected_label "$day_after" > "$E2E_WORK/expected.prn"
  cmp "$E2E_WORK/expected.prn" "$run/out.prn" || e2e_fail "the label's bytes differ"
fi

e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
cmp -s "$E2E_WORK/expected.prn" "$run/out.prn" || e2e_fail "bytes were added after the label"
echo PASS
