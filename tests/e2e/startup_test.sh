#!/usr/bin/env bash
# The real program in a real 80 x 25 terminal: start, about box, menu bar, the exit confirmation,
# and a terminal put back as it was found, with exit code 0.
set -euo pipefail

: "${LABLET:?path of the lablet binary}"
work=$(mktemp -d)
sock="lablet-startup-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tm capture-pane -p -t t 2>/dev/null >&2 || true
  exit 1
}

# Polls the screen until TEXT shows (or, with "absent", until it has gone), for up to 10 s.
wait_for() {
  local text=$1 mode=${2:-present} deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if tm capture-pane -p -t t | grep -qF -- "$text"; then
      [[ $mode == present ]] && return 0
    else
      [[ $mode == absent ]] && return 0
    fi
    sleep 0.05
  done
  fail "waiting for '$text' ($mode)"
}

wait_file() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  fail "waiting for $1"
}

cd "$work"

# Host options end before the terminal is touched: usage with 0, a wrong option with 2.
"$LABLET" --help | grep -qF -- "--drive X:=PATH" || fail "--help shows no usage"
rc=0; "$LABLET" --no-such-option 2> err.txt || rc=$?
[[ $rc == 2 ]] || fail "a wrong option gave $rc"
[[ $(head -n 1 err.txt) == "lablet: unknown option --no-such-option" ]] || fail "error line: $(head -n 1 err.txt)"
grep -q '^usage: lablet' err.txt || fail "a wrong option shows no usage"

cat > run.sh <<SCRIPT
stty -g > stty.before
"$LABLET" --drive C:="$work" /N
echo \$? > rc
stty -g > stty.after
SCRIPT
tm new-session -d -s t -x 80 -y 25 "bash $work/run.sh; exec cat"

wait_for "Press a key to continue."
wait_for "Lablet"
tm send-keys -t t Enter
wait_for "Press a key to continue." absent
wait_for "Disk size:"
wait_for "Press ESC to exit"

# Enter on the first heading (it has no items) brings the about box back; afterwards one Esc
# reaches the exit confirmation.
tm send-keys -t t Enter
wait_for "Press a key to continue."
tm send-keys -t t k
wait_for "Press a key to continue." absent
tm send-keys -t t Escape
wait_for "Are you sure you want to exit?"
tm send-keys -t t n
wait_for "Are you sure you want to exit?" absent
tm send-keys -t t Escape
wait_for "Are you sure you want to exit?"
tm send-keys -t t y

wait_file rc
[[ $(cat rc) == 0 ]] || fail "exit code $(cat rc)"
wait_file stty.after
[[ $(cat stty.before) == "$(cat stty.after)" ]] || fail "terminal modes not restored"
[[ $(tm display-message -p -t t '#{alternate_on}') == 0 ]] || fail "still on the alternate screen"
[[ $(tm display-message -p -t t '#{cursor_flag}') == 1 ]] || fail "cursor left hidden"
echo "PASS"
