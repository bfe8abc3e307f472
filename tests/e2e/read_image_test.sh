#!/usr/bin/env bash
# Reads a FAT image mapped as A: in a real terminal and checks the three panels.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/label_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n E2E_DISK "$img" 1440 >/dev/null
for entry in "ZETA.TXT 300" "ALPHA.EXE 5000" "MIDDLE.DOC 40"; do
  set -- $entry
  head -c "$2" /dev/zero > "$E2E_WORK/$1"
  mcopy -i "$img" "$E2E_WORK/$1" "::/$1"
done
free=$(image_free_bytes "$img")

expect_line() { # row text: the row (1-based) holds text
  local line
  line=$(e2e_screen | sed -n "${1}p")
  [[ "$line" == *"$2"* ]] || e2e_fail "row $1 lacks '$2': '$line'"
}

e2e_start "$E2E_WORK" "$LABLET" --drive "A:=$img" --printer "$E2E_WORK/out.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: E2E DISK"

expect_line 5 "Disk size: 1457664"
expect_line 7 "Free space: $free"
expect_line 12 "Drive: A"
expect_line 22 "Priority Extensions: EXE, COM, ZIP, DOC, TXT"
# The file panel: by name after the re-sort, the volume label dropped.
expect_line 5 "ALPHA.EXE"
expect_line 6 "MIDDLE.DOC"
expect_line 7 "ZETA.TXT"
if e2e_screen | sed -n '8p' | sed 's/.*│ │//' | grep -q '[A-Z]'; then
  e2e_fail "a fourth name in the file panel"
fi

e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
echo PASS
