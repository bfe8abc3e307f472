#!/usr/bin/env bash
# The real program in a real 80 x 25 terminal: start, about box, menu bar, the exit confirmation,
# and a terminal put back as it was found, with exit code 0.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
source "$(dirname "$0")/tmux_lib.sh"
cd "$E2E_WORK"

# Host options end before the terminal is touched: usage with 0, a wrong option with 2.
"$LABLET" --help | grep -qF -- "--drive X:=PATH" || e2e_fail "--help shows no usage"
rc=0; "$LABLET" --no-such-option 2> err.txt || rc=$?
[[ $rc == 2 ]] || e2e_fail "a wrong option gave $rc"
[[ $(head -n 1 err.txt) == "lablet: unknown option --no-such-option" ]] || e2e_fail "error line: $(head -n 1 err.txt)"
grep -q '^usage: lablet' err.txt || e2e_fail "a wrong option shows no usage"

e2e_start "$E2E_WORK" "$LABLET" --drive C:="$E2E_WORK" /N
e2e_wait "Press a key to continue."
e2e_wait "Lablet"
e2e_keys Enter
e2e_wait_gone "Press a key to continue."
e2e_wait "Disk size:"
e2e_wait "Press ESC to exit"

# Enter on the first heading (it has no items) brings the about box back; afterwards one Esc
# reaches the exit confirmation.
e2e_keys Enter
e2e_wait "Press a key to continue."
e2e_keys k
e2e_wait_gone "Press a key to continue."
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys n
e2e_wait_gone "Are you sure you want to exit?"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit code $(cat "$E2E_WORK/status")"
e2e_expect_restored
echo PASS
