#!/usr/bin/env bash
# The screen as the real program shows it: the default look on a 256-colour and on an 8-colour
# terminal (blue backgrounds, the selected heading on black, bright text as bold where there are
# only 8 colours), the mouse (headings, items, the wheel over the file panel, clicks that are no
# key), F1's help, and the terminal's mouse mode put back on every way out.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export LC_ALL=C.UTF-8
source "$(dirname "$0")/tmux_lib.sh"

disk="$E2E_WORK/disk"
mkdir "$disk"
for i in $(seq 101 160); do : > "$disk/F$i.TXT"; done

expect_cell() {  # COL ROW WANT WHAT
  local got
  got=$(e2e_cell "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "$4 at $1,$2 shows as $got, wanted $3"
}
mouse_mode() { tm display -p -t "$E2E_SESSION" '#{mouse_any_flag}'; }
# The first name of the file panel's left column.
first_name() { e2e_screen | sed -n 5p | sed "s/.*│ │//" | cut -c1-8; }
wait_first_name() {
  local end=$((SECONDS + E2E_DEADLINE_S))
  until [ "$(first_name)" = "$1" ]; do
    ((SECONDS < end)) || e2e_fail "the file panel starts with '$(first_name)', not $1"
    sleep 0.05
  done
}
start() {  # ARGS...: a fresh terminal with the program past its about box
  e2e_new_terminal
  e2e_start "$E2E_WORK" bash -c 'echo $$ > pid; exec "$0" "$@"' "$LABLET" --drive "A:=$disk" "$@"
  e2e_wait "Press a key to continue"
  e2e_keys Space
  e2e_wait "Disk size: 0"
}

# --- 256 colours: blue backgrounds, the selection in the bar's own pairs ---------------------
start
expect_cell 3 5 7/1/0 "a label"
expect_cell 14 5 15/1/0 "a value"
expect_cell 1 4 7/1/0 "a frame"
expect_cell 4 2 15/0/0 "the selected heading"
expect_cell 8 2 7/1/0 "another heading"
expect_cell 7 2 15/1/0 "a hot-key letter"
[ "$(mouse_mode)" = 1 ] || e2e_fail "the program does not ask for the mouse"

# --- the mouse ---------------------------------------------------------------------------------
e2e_click 30 2          # Read
e2e_wait "F101.TXT"
wait_first_name F101.TXT
e2e_wheel down 60 12    # over the file panel: a column on
wait_first_name F120.TXT
e2e_wait " 20-57 of 60 "
e2e_wheel down 20 12    # over the status panel: nothing
e2e_keys PPage          # and back with the key
wait_first_name F101.TXT
e2e_click 50 2          # Options opens
e2e_wait "Show File Names"
e2e_click 50 5          # its first item flips the file list off
e2e_wait "Showfiles: OFF"
e2e_click 10 20         # outside: the reopened pull-down closes
e2e_wait_gone "Show File Names"
e2e_keys F1
e2e_wait "Keys at the menu bar"
e2e_wait "A:             = $disk"
e2e_keys x
e2e_wait_gone "Keys at the menu bar"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
# A click is no answer: were it a key, it would say no, and the y after it would find the bar.
e2e_click 30 13
e2e_click 1 1
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
e2e_expect_restored
[ "$(mouse_mode)" = 0 ] || e2e_fail "the terminal still reports the mouse after the end"

# --- the mouse mode is put back on a signal too ------------------------------------------------
start
kill -TERM "$(cat "$E2E_WORK/pid")"
[ "$(e2e_wait_exit)" = 143 ] || e2e_fail "SIGTERM: exit status"
e2e_expect_restored
[ "$(mouse_mode)" = 0 ] || e2e_fail "the terminal still reports the mouse after SIGTERM"

# --- --no-mouse leaves the mouse to the terminal ------------------------------------------------
start --no-mouse
[ "$(mouse_mode)" = 0 ] || e2e_fail "--no-mouse still asks for the mouse"
e2e_keys Escape Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status with --no-mouse"

# --- 8 colours: the same blue, bright text as bold ---------------------------------------------
E2E_TERM=xterm start
expect_cell 3 5 7/1/0 "a label on 8 colours"
expect_cell 14 5 7/1/1 "a value on 8 colours"
expect_cell 4 2 7/0/1 "the selected heading on 8 colours"
expect_cell 8 2 7/1/0 "another heading on 8 colours"
e2e_keys Escape Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status on 8 colours"
e2e_expect_restored
echo PASS
