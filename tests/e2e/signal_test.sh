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
  cat > "$dir/run.sh" <<SCRIPT
cd "$dir"
stty -g > stty.before
bash -c 'echo \$\$ > pid; exec "\$0" "\$@"' "$LABLET" --drive A:="$dir" /N
echo \$? > rc
stty -g > stty.after
SCRIPT
  e2e_new_terminal
  tm -f /dev/null new-session -d -s "$E2E_SESSION" -x 80 -y 25 "bash $dir/run.sh; exec cat"
  e2e_wait "Press a key to continue"
  e2e_keys Space
  e2e_wait "Disk size: 0"
  e2e_keys $keys
  e2e_wait "$shown"
  kill "-$signal" "$(cat "$dir/pid")"
  local end=$((SECONDS + E2E_DEADLINE_S))
  until [ -s "$dir/rc" ] && [ -s "$dir/stty.after" ]; do
    ((SECONDS < end)) || e2e_fail "the program did not end on SIG$signal"
    sleep 0.05
  done
  local want=$((128 + $(kill -l "$signal")))
  [ "$(cat "$dir/rc")" = "$want" ] || e2e_fail "SIG$signal: exit status $(cat "$dir/rc"), not $want"
  [ "$(cat "$dir/stty.before")" = "$(cat "$dir/stty.after")" ] || e2e_fail "SIG$signal: terminal modes not restored"
  [ "$(tm display-message -p -t "$E2E_SESSION" '#{alternate_on}')" = 0 ] || e2e_fail "SIG$signal: still on the alternate screen"
  [ "$(tm display-message -p -t "$E2E_SESSION" '#{cursor_flag}')" = 1 ] || e2e_fail "SIG$signal: cursor left hidden"
}

# The title dialog: a field waiting for keys.
run_case TERM "t a b c" "abc"
# Drive B: is not mapped, so Read shows the window that waits for the drive.
run_case HUP "D Down Enter r" "My circuits tell me the drive is not ready."
echo PASS
