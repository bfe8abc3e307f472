#!/usr/bin/env bash
# Label sheets: lablet-batch lays the labels of all its sources out on the pages of one PDF
# (built-in templates, a template file, --start); the interactive sheet: target places each
# printed label in the next cell, writes the sheets at once and says where when the program
# ends, and a later run keeps the earlier run's sheets.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
export MTOOLS_SKIP_CHECK=1
source "$(dirname "$0")/tmux_lib.sh"
batch="$LABLET_BUILD/lablet-batch"
pages() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }

disks="$E2E_WORK/disks"
mkdir -p "$disks"
for n in 01 02 03 04 05 06 07 08 09 10; do
  mkfs.fat -C --invariant -F 12 -n "DISK$n" "$disks/d$n.img" 160 >/dev/null
done

"$batch" --sheet letter-9 --out "$E2E_WORK/letter" "$disks"/*.img || e2e_fail "lablet-batch --sheet failed"
[ "$(pages "$E2E_WORK/letter/sheets.pdf")" = 2 ] || e2e_fail "10 labels on letter-9 are not 2 pages"
[ -s "$E2E_WORK/letter/d10.prn" ] || e2e_fail "the label files are not written beside the sheets"

# With --db a second run reads no unchanged disk again, and its sheets still hold every label.
for run in 1 2; do
  "$batch" --db "$E2E_WORK/db.sqlite" --sheet letter-9 --out "$E2E_WORK/again" "$disks"/*.img \
    || e2e_fail "lablet-batch --db --sheet, run $run"
  [ "$(pages "$E2E_WORK/again/sheets.pdf")" = 2 ] || e2e_fail "run $run with --db: not every label on the sheets"
done

"$batch" --sheet a4-10 --start 9 --offset 1,-1 --out "$E2E_WORK/a4" "$disks"/d0[1-3].img \
  || e2e_fail "lablet-batch --start failed"
[ "$(pages "$E2E_WORK/a4/sheets.pdf")" = 2 ] || e2e_fail "3 labels from cell 10 of a4-10 are not 2 pages"

printf 'page = 100mm x 100mm\nlabel = 3in x 3in\ncolumns = 1\nrows = 1\n' > "$E2E_WORK/one.txt"
"$batch" --sheet-file "$E2E_WORK/one.txt" --out "$E2E_WORK/one" "$disks"/d0[1-3].img \
  || e2e_fail "lablet-batch --sheet-file failed"
[ "$(pages "$E2E_WORK/one/sheets.pdf")" = 3 ] || e2e_fail "a one-label template does not give a page a label"
pdfinfo "$E2E_WORK/one/sheets.pdf" | grep -q 'Page size: *283.46[0-9]* x 283.46[0-9]* pts' || e2e_fail "the template's page size"

status=0
"$batch" --sheet letter-9 --start 9 --out "$E2E_WORK/none" "$disks/d01.img" 2> "$E2E_WORK/err" || status=$?
[ "$status" = 2 ] && grep -q 'start 9 leaves no cell' "$E2E_WORK/err" || e2e_fail "--start past the sheet: $status $(cat "$E2E_WORK/err")"
printf 'page = a4\nlabel = 300 x 10\ncolumns = 1\nrows = 1\n' > "$E2E_WORK/wide.txt"
status=0
"$batch" --sheet-file "$E2E_WORK/wide.txt" --out "$E2E_WORK/none" "$disks/d01.img" 2> "$E2E_WORK/err" || status=$?
[ "$status" = 1 ] && grep -q 'wide.txt: the labels need 300.0 mm across a page 210.0 mm wide' "$E2E_WORK/err" \
  || e2e_fail "a template too wide for its page: $status $(cat "$E2E_WORK/err")"

# The interactive target.
status=0
"$LABLET" --printer "sheet:$E2E_WORK/run,letter-30" 2> "$E2E_WORK/err" || status=$?
[ "$status" = 2 ] && grep -q 'no sheet template letter-30' "$E2E_WORK/err" || e2e_fail "a wrong template: $status"
sheets="$E2E_WORK/run"
e2e_start "$E2E_WORK" "$LABLET" --drive "A:=$disks/d01.img" --printer "sheet:$sheets,a4-10"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: DISK01"
e2e_keys p
e2e_wait "Label 1 on $sheets/sheets.pdf, page 1, cell 1 of 10"
[ "$(pages "$sheets/sheets.pdf")" = 1 ] || e2e_fail "the sheet is not written at the first label"
e2e_keys p
e2e_wait "Label 2 on $sheets/sheets.pdf, page 1, cell 2 of 10"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
# The line after the program's end may wrap: wrapped lines are read joined.
end=$((SECONDS + E2E_DEADLINE_S))
until tm capture-pane -p -J -t "$E2E_SESSION" | grep -qF "lablet: the label sheets $sheets/sheets.pdf hold 2 labels on 1 page"; do
  [ $SECONDS -lt $end ] || e2e_fail "no word of where the sheets are"
  sleep 0.05
done

e2e_new_terminal
e2e_start "$E2E_WORK" "$LABLET" --drive "A:=$disks/d02.img" --printer "sheet:$sheets"
e2e_wait "Press a key to continue"
e2e_keys Space r
e2e_wait "Volume ID: DISK02"
e2e_keys p
e2e_wait "Label 1 on $sheets/sheets-2.pdf, page 1, cell 1 of 9"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of the second run"
[ "$(pages "$sheets/sheets.pdf")" = 1 ] || e2e_fail "the earlier run's sheets were not kept"
echo PASS
