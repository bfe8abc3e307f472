#!/usr/bin/env bash
# The program killed in the middle of a dialog puts the terminal back as it found it: modes,
# main screen, cursor. SIGTERM in the title dialog, SIGHUP in the drive-not-ready window.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
source "$(dirname "$0")/tmux_lib.sh"

run_case() {  # SIGNAL KEYS_TO_OPEN_THE_DIALOG TEXT_THAT_SHOWS_IT
  local signal=$1 keys=$2 shown=$3
  local dir="$E2E_WORK/$signal"
  mkdir -p "$dir"
  e2e_new_terminal
  # The shell writes its pid and becomes the program, so the signal goes to the program itself.
  e2e_start "$dir" bash -c 'echo $$ > pid; exec "$0" "$@"' "$LABLET" --drive "A:=$dir" /N
  e2e_wait "Press a key to continue"
  e2e_keys Space
  e2e_wait "Disk size: 0"
  e2e_keys $keys
  e2e_wait "$shown"
  kill "-$signal" "$(cat "$dir/pid")"
  local want=$((128 + $(kill -l "$signal")))
  [ "$(e2e_wait_exit)" = "$want" ] || e2e_fail "SIG$signal: exit status $(cat "$E2E_WORK/status"), not $want"
  e2e_expect_restored
}

# The title dialog: a field waiting for keys.
run_case TERM "t a b c" "abc"
# Drive B: is not mapped, so Read shows the window that waits for the drive.
run_case HUP "D Down Enter r" "My circuits tell me the drive is not ready."
echo PASS
