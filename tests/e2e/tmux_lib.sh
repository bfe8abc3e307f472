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

# e2e_start DIR COMMAND...: starts COMMAND in DIR in an 80 x 25 terminal (of type $E2E_TERM,
# xterm-256color unless set). The terminal's modes are kept in $E2E_WORK/stty.before and .after,
# and the exit status in $E2E_WORK/status.
e2e_start() {
  local dir=$1; shift
  local cmd w
  cmd=$(printf '%q ' "$@")
  w=$(printf %q "$E2E_WORK")
  rm -f "$E2E_WORK/status" "$E2E_WORK/stty.before" "$E2E_WORK/stty.after"
  tm -f /dev/null new-session -d -s "$E2E_SESSION" -x 80 -y 25 \
    "cd $(printf %q "$dir") && stty -g > $w/stty.before; TERM=${E2E_TERM:-xterm-256color} $cmd; echo \$? > $w/status.new; stty -g > $w/stty.after; mv $w/status.new $w/status; sleep 600"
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

# e2e_click COL ROW / e2e_wheel up|down COL ROW: the mouse as an xterm reports it (SGR form),
# sent to the program as the terminal would; a click is a press and its release.
e2e_click() {
  tm send-keys -t "$E2E_SESSION" -l $'\e[<0;'"$1;$2"'M'
  tm send-keys -t "$E2E_SESSION" -l $'\e[<0;'"$1;$2"'m'
}
e2e_wheel() {
  local button=64
  [ "$1" = down ] && button=65
  tm send-keys -t "$E2E_SESSION" -l $'\e[<'"$button;$2;$3"'M'
}

# e2e_cell COL ROW: the colours of one cell as "fg/bg/bold" in PC colour numbers (0 black,
# 1 blue ... 15 white), read from the terminal's own escapes.
e2e_cell() {
  tm capture-pane -p -e -t "$E2E_SESSION" -S "$(($2 - 1))" -E "$(($2 - 1))" | perl -CS -ne '
    chomp;
    my @pc = (0, 4, 2, 6, 1, 5, 3, 7);            # terminal colour -> PC colour
    my ($fg, $bg, $bold) = (7, 0, 0);
    my @out;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = split /;/, ($1 eq "" ? "0" : $1);
        while (@p) {
          my $c = shift @p;
          if ($c == 0) { ($fg, $bg, $bold) = (7, 0, 0) }
          elsif ($c == 1) { $bold = 1 }
          elsif ($c == 22) { $bold = 0 }
          elsif ($c >= 30 && $c <= 37) { $fg = $pc[$c - 30] }
          elsif ($c >= 90 && $c <= 97) { $fg = 8 + $pc[$c - 90] }
          elsif ($c >= 40 && $c <= 47) { $bg = $pc[$c - 40] }
          elsif ($c >= 100 && $c <= 107) { $bg = 8 + $pc[$c - 100] }
          elsif ($c == 39) { $fg = 7 } elsif ($c == 49) { $bg = 0 }
          elsif ($c == 38 || $c == 48) {
            shift @p; my $n = shift @p;
            my $v = $n < 8 ? $pc[$n] : 8 + $pc[$n - 8];
            if ($c == 38) { $fg = $v } else { $bg = $v }
          }
        }
      } elsif (s/^\e[^m]*m//) {
      } else {
        s/^(.)//s; push @out, "$fg/$bg/$bold";
      }
    }
    print $out['"$1"' - 1], "\n";'
}
