# The terminal backend in a real terminal (tmux, 80 x 25): frames, box characters, every code
# page 437 glyph and the colours arrive as drawn; keys come back as PC codes; a small terminal
# gets a notice; the terminal is put back on a normal exit and on SIGTERM, SIGINT and SIGHUP.
set -euo pipefail

CHECK=${LABLET_BUILD:?}/screen_check
[ -x "$CHECK" ] || { echo "missing $CHECK" >&2; exit 1; }
export LC_ALL=C.UTF-8
RUN=0
SOCKET="lablet-terminal-$$-$RUN"
WORK=$(mktemp -d)
DEADLINE_S=20

tm() { tmux -u -L "$SOCKET" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  tm capture-pane -p -t t >&2 2>/dev/null || true
  exit 1
}

# start TERM ARGS...: a fresh 80 x 25 session running screen_check; the terminal modes are
# recorded before and after it, and its exit status when it ends.
start() {
  local term=$1; shift
  # a fresh server each time: a new client could reach one that is still shutting down
  tm kill-server 2>/dev/null || true
  RUN=$((RUN + 1))
  SOCKET="lablet-terminal-$$-$RUN"
  rm -f "$WORK"/status "$WORK"/pid "$WORK"/modes-*
  tm -f /dev/null new-session -d -s t -x 80 -y 25 \
    "stty -g > $WORK/modes-before; TERM=$term $CHECK pid $WORK/pid $*; echo \$? > $WORK/status.tmp; \
     stty -g > $WORK/modes-after; mv $WORK/status.tmp $WORK/status; exec cat"
  wait_for "Press a key"
}

screen() { tm capture-pane -p -t t; }

# until COMMAND succeeds, polling, or fail at the deadline
until_true() {
  local what=$1; shift
  local end=$((SECONDS + DEADLINE_S))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "timed out waiting for $what"
    sleep 0.05
  done
}
has_text() { screen | grep -qF -- "$1"; }
lacks_text() { ! has_text "$1"; }
wait_for() { until_true "\"$1\"" has_text "$1"; }
wait_gone() { until_true "\"$1\" to go" lacks_text "$1"; }
ended() { [ -s "$WORK/status" ]; }

# expect_exit STATUS: the program ended with STATUS and left the terminal as it found it.
expect_exit() {
  until_true "the program to end" ended
  [ "$(cat "$WORK/status")" = "$1" ] || fail "exit status $(cat "$WORK/status"), wanted $1"
  cmp -s "$WORK/modes-before" "$WORK/modes-after" || fail "terminal modes not restored"
  [ "$(tm display -p -t t '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
    fail "alternate screen or hidden cursor left behind"
}

# cells ROW: one "fg/bg/bold" word per cell of ROW in PC colour numbers, from tmux's escapes.
cells() {
  tm capture-pane -p -e -t t -S "$(($1 - 1))" -E "$(($1 - 1))" | perl -CS -ne '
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
    print join(" ", @out), "\n";'
}

cell() { cells "$2" | awk -v c="$1" '{ print $c }'; }

# --- 16 colours: what is drawn arrives -----------------------------------------------------
start tmux-256color keys

expected=$(cat <<'EOF'
Lablet screen check
           ┌────────┐ ╔════════╗ ╓────────╖ ╒════════╕ **********
 style 0   │style 1 │ ║style 2 ║ ║style 3 ║ │style 4 │ *style 42*
           │        │ ║        ║ ║        ║ │        │ *        *
           └────────┘ ╚════════╝ ╙────────╜ ╘════════╛ **********
┌──────────┐   ╔══════════╗   ╓──────────╖   ╒══════════╕
│shadow 6  │   ║shadow 7  ║   ║shadow 8  ║   │shadow 9  │
│          │   ║          ║   ║          ║   │          │
└──────────┘   ╚══════════╝   ╙──────────╜   ╘══════════╛

00h:␀☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼   0123456789ABCDEF    0123456789ABCDEF
20h: !"#$%&'()*+,-./0123456789:;<=>?   0123456789ABCDEF    0123456789ABCDEF
40h:@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_   0123456789ABCDEF    0123456789ABCDEF
60h:`abcdefghijklmnopqrstuvwxyz{|}~⌂   0123456789ABCDEF    0123456789ABCDEF
80h:ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ   0123456789ABCDEF    0123456789ABCDEF
A0h:áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐   0123456789ABCDEF    0123456789ABCDEF
C0h:└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀   0123456789ABCDEF    0123456789ABCDEF
E0h:αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■~   0123456789ABCDEF    0123456789ABCDEF

box:░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀


Press a key
EOF
)
# FFh is a no-break space; it is marked so that it cannot pass for a blank
got=$(screen | head -n 23 | sed 's/\xc2\xa0/~/g; s/[[:space:]]*$//')
want=$(printf '%s\n' "$expected" | sed 's/[[:space:]]*$//')
[ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got") >&2 || true; fail "screen text differs"; }
[ "$(screen | sed -n 25p)" = "$(printf '%79sE' '')" ] || fail "the bottom right cell"
[ "$(tm display -p -t t '#{cursor_x} #{cursor_y} #{cursor_flag}')" = "11 22 1" ] || fail "cursor"

for bg in $(seq 0 15); do
  row=$((11 + bg % 8))
  line=$(cells $row)
  for fg in $(seq 0 15); do
    col=$((40 + (bg / 8) * 20 + fg))
    got=$(echo "$line" | awk -v c=$col '{ print $c }')
    [ "$got" = "$fg/$bg/0" ] || fail "colour cell $fg on $bg shows as $got"
  done
done
[ "$(cell 2 2)" = "15/1/0" ] || fail "frame colours: $(cell 2 2)"
for row in 7 8 9 10; do [ "$(cell 13 $row)" = "8/0/0" ] || fail "shadow at 13,$row: $(cell 13 $row)"; done
[ "$(cell 2 10)" = "8/0/0" ] || fail "shadow below: $(cell 2 10)"
[ "$(cell 1 10)" = "7/0/0" ] || fail "the shadow starts one column in"

# --- a terminal below 80 x 25 shows a notice until it is large enough again -----------------
tm resize-window -t t -x 60 -y 20
wait_for "needs a terminal of at least 80 x 25"
tm resize-window -t t -x 80 -y 25
wait_for "Lablet screen check"
wait_gone "needs a terminal"
wait_for "00h:␀☺☻♥"

# --- keys arrive as PC codes ----------------------------------------------------------------
key_shown() { [ "$(screen | sed -n 24p | sed 's/[[:space:]]*$//')" = "key $1" ]; }
key_is() { until_true "key $1" key_shown "$1"; }
tm send-keys -t t Up;       key_is 200
tm send-keys -t t Down;     key_is 208
tm send-keys -t t Home;     key_is 199
tm send-keys -t t End;      key_is 207
tm send-keys -t t PPage;    key_is 201
tm send-keys -t t NPage;    key_is 209
tm send-keys -t t IC;       key_is 210
tm send-keys -t t DC;       key_is 211
tm send-keys -t t F1;       key_is 187
tm send-keys -t t F10;      key_is 196
tm send-keys -t t BSpace;   key_is 8
tm send-keys -t t Tab;      key_is 9
tm send-keys -t t Enter;    key_is 13
tm send-keys -t t -l 'é';   key_is 130
tm send-keys -t t -l 'ß';   key_is 225
tm send-keys -t t -l 'A';   key_is 65
# a box character with a cursor key's code, a character the code page lacks and a control
# code are dropped: the next key shown is the letter after them
tm send-keys -t t -l '╗€'; tm send-keys -t t C-a; tm send-keys -t t -l 'x'; key_is 120
tm send-keys -t t Escape
expect_exit 0

# --- 8 colours: bright text as bold; the terminal restored on SIGTERM -----------------------
start screen
line=$(cells 15)
for fg in $(seq 0 15); do
  want="$((fg % 8))/4/$((fg / 8))"
  got=$(echo "$line" | awk -v c=$((40 + fg)) '{ print $c }')
  [ "$got" = "$want" ] || fail "8-colour cell $fg on 4 shows as $got, wanted $want"
done
kill -TERM "$(cat "$WORK/pid")"
expect_exit 143

# --- SIGINT from the keyboard and SIGHUP restore it too --------------------------------------
start tmux-256color
tm send-keys -t t C-c
expect_exit 130

start tmux-256color
kill -HUP "$(cat "$WORK/pid")"
expect_exit 129

echo "terminal test passed"
