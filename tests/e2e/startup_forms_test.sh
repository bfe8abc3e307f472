#!/usr/bin/env bash
# The ways to start the real programs: --version and --help of each (options wherever they stand,
# help within 80 columns), `lablet PATH`, `lablet` alone in a folder, a terminal that cannot be
# used (TERM=dumb, an unknown type), a drive that is not ready with its cause on row 25, NO_COLOR,
# and the notice of a terminal that is too small.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
export MTOOLS_SKIP_CHECK=1
source "$(dirname "$0")/tmux_lib.sh"
cd "$E2E_WORK"

# --- --version and --help of every program ----------------------------------------------------
for program in "$LABLET" "$LABLET_BUILD/lablet-batch" "$LABLET_BUILD/lablet-render"; do
  name=$(basename "$program")
  "$program" --version | grep -Eq '^(Lablet|lablet-batch \(Lablet\)|lablet-render \(Lablet\)) 2\.11$' \
    || e2e_fail "$name --version: $("$program" --version)"
  "$program" --help > help.txt || e2e_fail "$name --help failed"
  awk -v n="$name" 'length > 80 { print n ": " length " columns: " $0; bad = 1 } END { exit bad }' help.txt \
    || e2e_fail "$name --help is wider than 80 columns"
done
# An option after the program's own argument still counts.
[ "$("$LABLET" disk.img --version)" = "Lablet 2.11" ] || e2e_fail "--version after an argument"
"$LABLET" /N --help | grep -q '^usage: lablet' || e2e_fail "--help after /N"

img="$E2E_WORK/forms.img"
mkfs.fat -C --invariant -F 12 -n FORMS "$img" 1440 >/dev/null
printf 'x' > FROMIMG.TXT
mcopy -i "$img" FROMIMG.TXT ::/FROMIMG.TXT

expect_line() { # row text
  local line
  line=$(e2e_screen | sed -n "${1}p")
  [[ "$line" == *"$2"* ]] || e2e_fail "row $1 lacks '$2': '$line'"
}

# --- a terminal that cannot show the screen: one line on standard error, status 1 -------------
for term in dumb no-such-terminal-type; do
  e2e_new_terminal
  e2e_start "$E2E_WORK" sh -c "TERM=$term exec \"\$0\" 2> err-$term.txt" "$LABLET"
  [ "$(e2e_wait_exit)" = 1 ] || e2e_fail "TERM=$term: exit status $(cat "$E2E_WORK/status")"
  [ "$(wc -l < "err-$term.txt")" = 1 ] || e2e_fail "TERM=$term: $(cat "err-$term.txt")"
  grep -q "^lablet: .*\"$term\".*set TERM" "err-$term.txt" || e2e_fail "TERM=$term: $(cat "err-$term.txt")"
  e2e_expect_restored
done

# --- lablet PATH: the image is A:, the drive in force ------------------------------------------
e2e_new_terminal
e2e_start "$E2E_WORK" "$LABLET" "$img" /N
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Drive: A"
e2e_keys r
e2e_wait "Volume ID: FORMS"
e2e_wait "FROMIMG.TXT"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of lablet PATH"

# --- lablet alone in a folder: the first Read lists the folder ---------------------------------
mkdir -p here
printf 'x' > here/INFOLDER.TXT
e2e_new_terminal
e2e_start "$E2E_WORK/here" "$LABLET"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_keys r
e2e_wait "INFOLDER.TXT"
expect_line 12 "Drive: A"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status of lablet alone"

# --- a drive that is not ready: the window as ever, the mapping and the cause on row 25 --------
e2e_new_terminal
e2e_start "$E2E_WORK" "$LABLET" --drive A:=missing.img
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_keys r
e2e_wait "My circuits tell me the drive is not ready."
e2e_wait "A: = missing.img: no such file"
expect_line 25 "A: = missing.img: no such file"
e2e_keys Escape
e2e_wait_gone "My circuits tell me"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status after the not-ready window"

# --- NO_COLOR: no colour at all, the highlight in reverse video --------------------------------
e2e_new_terminal
e2e_start "$E2E_WORK" env NO_COLOR=1 "$LABLET" "$img"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Drive: A"
colours=$(e2e_screen_colours)
if grep -qE $'\e\\[[0-9;]*(3[0-7]|4[0-7]|9[0-7]|10[0-7]|38;|48;)' <<< "$colours"; then
  e2e_fail "colours under NO_COLOR"
fi
grep -q $'\e\\[[0-9;]*7m' <<< "$colours" || e2e_fail "no reverse video under NO_COLOR"
e2e_keys r
e2e_wait "Volume ID: FORMS"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status under NO_COLOR"

# --- a terminal too small: a notice in whole words that says how to get out --------------------
e2e_new_terminal
e2e_start "$E2E_WORK" "$LABLET" "$img"
e2e_wait "Press a key to continue"
tm resize-window -t "$E2E_SESSION" -x 40 -y 12
e2e_wait "Ctrl-C"
notice=$(e2e_screen | sed 's/[[:space:]]*$//' | grep -v '^$')
grep -q "80 x 25;" <<< "$notice" || e2e_fail "the size needed is broken up: $notice"
grep -q "40 x 12\." <<< "$notice" || e2e_fail "the size of the terminal is broken up: $notice"
awk 'length > 40 { exit 1 }' <<< "$notice" || e2e_fail "the notice is wider than the terminal"
tm send-keys -t "$E2E_SESSION" C-c
[ "$(e2e_wait_exit)" = 130 ] || e2e_fail "Ctrl-C did not end the program"
e2e_expect_restored
echo PASS
