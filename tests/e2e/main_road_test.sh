#!/usr/bin/env bash
# The main road in a real terminal: start, Read an image, type a title and a library reference,
# turn on the priority order, Print to a file and compare every byte, Save Config, start again
# and find the setting in force, exit.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/label_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n MAINROAD "$img" 1440 >/dev/null
for entry in "AAA.TXT 3000" "ZED.EXE 100" "MID.COM 50" "NOTES 10"; do
  set -- $entry
  head -c "$2" /dev/zero > "$E2E_WORK/$1"
  mcopy -i "$img" "$E2E_WORK/$1" "::/$1"
done
size=1457664
free=$(image_free_bytes "$img")
title="Shareware 1991"
libref="BOX-12"
run="$E2E_WORK/run"
mkdir "$run"

# The file panel's left column, rows 5.., as names.
panel_names() { e2e_screen | sed -n '5,8p' | sed 's/.*│ │//' | cut -c1-12 | sed 's/ *$//'; }
expect_panel() {
  local want
  want=$(printf '%s\n' "$@")
  local end=$((SECONDS + E2E_DEADLINE_S))
  until [ "$(panel_names)" = "$want" ]; do
    ((SECONDS < end)) || e2e_fail "the file panel shows $(panel_names | tr '\n' ' ')instead of $*"
    sleep 0.05
  done
}

e2e_start "$run" "$LABLET" --drive "A:=$img" --printer "$run/out.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: MAINROAD"
expect_panel AAA.TXT MID.COM NOTES ZED.EXE

e2e_keys t
e2e_type "$title"
e2e_keys Enter
e2e_wait "Disk title: $title"
e2e_keys l
e2e_type "$libref"
e2e_keys Enter
e2e_wait "Library Ref: $libref"

# Options, then the priority toggle by its hot key; Esc closes the pull-down again.
e2e_keys o
e2e_wait "No Priority Ext"
e2e_keys n
e2e_wait "Use priority ext"
e2e_keys Escape
e2e_wait_gone "Use priority ext"
expect_panel ZED.EXE MID.COM AAA.TXT NOTES

day_before=$(date +'%A %B %-d, %Y')
e2e_keys p
compare_label "$run/out.prn" "$day_before" "$size" "$free" MAINROAD "$title" "$libref" \
  ZED.EXE MID.COM AAA.TXT NOTES || e2e_fail "the label's bytes differ"

# Commands, Save Config under the name that start-up looks for.
e2e_keys c
e2e_wait "Save Config"
e2e_keys s
e2e_wait "Enter a file name and path"
e2e_type "LABLET.CFG"
e2e_keys Enter
e2e_wait_gone "Enter a file name and path"
[ "$(stat -c %s "$run/LABLET.CFG")" = 1307 ] || e2e_fail "the configuration file is not 1307 bytes"
e2e_keys Escape
e2e_wait_gone "Save Config"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of the first run"

# Again: the saved order is in force at once.
e2e_new_terminal
e2e_start "$run" "$LABLET" --drive "A:=$img" --printer "$run/out.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys o
e2e_wait "Use Priority Ext"
e2e_keys Escape
e2e_wait_gone "Use Priority Ext"
e2e_keys r
e2e_wait "Volume ID: MAINROAD"
expect_panel ZED.EXE MID.COM AAA.TXT NOTES
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys Enter
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of the second run"
echo PASS
