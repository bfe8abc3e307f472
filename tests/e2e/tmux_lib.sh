# Helpers for the tests that drive the real binary in a real terminal (tmux, 80 x 25).
# Source it; it needs LABLET (the binary). Every wait polls the screen until a deadline.
set -euo pipefail

E2E_SOCKET="lablet-e2e-$$-0"
E2E_SOCKETS=("$E2E_SOCKET")
E2E_SESSION="t"
E2E_DEADLINE_S=${E2E_DEADLINE_S:-20}

tm() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  local socket
  for socket in "${E2E_SOCKETS[@]}"; do tmux -L "$socket" kill-server 2>/dev/null || true; done
  [ -n "${E2E_WORK:-}" ] && rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

E2E_WORK=$(mktemp -d)

# e2e_new_terminal: ends the terminal in use and switches to a fresh tmux server (a server
# started again on the same socket at once sometimes fails to come up).
e2e_new_terminal() {
  tm kill-server 2>/dev/null || true
  E2E_SOCKET="lablet-e2e-$$-${#E2E_SOCKETS[@]}"
  E2E_SOCKETS+=("$E2E_SOCKET")
}

# e2e_start DIR COMMAND...: starts COMMAND in DIR in an 80 x 25 terminal. The terminal's modes
# are kept in $E2E_WORK/stty.before and .after, and the exit status in $E2E_WORK/status.
e2e_start() {
  local dir=$1; shift
  local cmd w
  cmd=$(printf '%q ' "$@")
  w=$(printf %q "$E2E_WORK")
  rm -f "$E2E_WORK/status" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after"
  tm -f /dev/null new-session -d -s "$E2E_SESSION" -x 80 -y 25 \
    "cd $(printf %q "$dir") && stty -g > $w/stty.before; TERM=xterm-256color $cmd; echo \$? > $w/status.new; stty -g > $w/stty.after; mv $w/status.new $w/status; sleep 600"
}

e2e_screen() { tm capture-pane -p -t "$E2E_SESSION"; }
e2e_screen_colours() { tm capture-pane -p -e -t "$E2E_SESSION"; }

# e2e_wait TEXT [SECONDS]: until TEXT (a fixed string) is on the screen.
e2e_wait() {
  local text=$1 limit=${2:-$E2E_DEADLINE_S}
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for: $text" >&2
  e2e_screen >&2
  return 1
}

# e2e_wait_gone TEXT [SECONDS]
e2e_wait_gone() {
  local text=$1 limit=${2:-$E2E_DEADLINE_S}
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    if ! e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "still on the screen: $text" >&2
  e2e_screen >&2
  return 1
}

# e2e_keys KEY...: tmux key names (Enter, Escape, Down, ...) or literal text with -l.
e2e_keys() { tm send-keys -t "$E2E_SESSION" "$@"; }
e2e_type() { tm send-keys -t "$E2E_SESSION" -l -- "$1"; }

# e2e_wait_exit [SECONDS]: until the program ends; prints its exit status.
e2e_wait_exit() {
  local limit=${1:-$E2E_DEADLINE_S}
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    if [ -s "$E2E_WORK/status" ]; then cat "$E2E_WORK/status"; return 0; fi
    sleep 0.05
  done
  echo "the program did not end" >&2
  e2e_screen >&2
  return 1
}

# e2e_expect_restored: after the program ended, the terminal is as it was found: its modes, the
# main screen (not the alternate one) and a visible cursor.
e2e_expect_restored() {
  e2e_wait_exit > /dev/null
  [ "$(cat "$E2E_WORK/stty.before")" = "$(cat "$E2E_WORK/stty.after")" ] || e2e_fail "terminal modes not restored"
  [ "$(tm display-message -p -t "$E2E_SESSION" '#{alternate_on}')" = 0 ] || e2e_fail "still on the alternate screen"
  [ "$(tm display-message -p -t "$E2E_SESSION" '#{cursor_flag}')" = 1 ] || e2e_fail "cursor left hidden"
}

e2e_fail() { echo "FAIL: $*" >&2; e2e_screen >&2 || true; exit 1; }
