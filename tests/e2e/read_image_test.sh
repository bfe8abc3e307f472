#!/usr/bin/env bash
# Reads a FAT image mapped as A: in a real terminal and checks the three panels.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC

work=$(mktemp -d)
session="lablet-read-$$"
cleanup() { tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

img="$work/disk.img"
mkfs.fat -C --invariant -F 12 -n E2E_DISK "$img" 1440 >/dev/null
for entry in "ZETA.TXT 300" "ALPHA.EXE 5000" "MIDDLE.DOC 40"; do
  set -- $entry
  head -c "$2" /dev/zero > "$work/$1"
  mcopy -i "$img" "$work/$1" "::/$1"
done
free=$(mdir -i "$img" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')

screen() { tmux capture-pane -p -t "$session"; }
# Polls the screen until the pattern shows, for at most 10 seconds.
wait_for() {
  local deadline=$((SECONDS + 10))
  until screen | grep -qF -- "$1"; do
    if ((SECONDS >= deadline)); then
      echo "FAIL: never saw: $1"; screen; exit 1
    fi
    tmux has-session -t "$session" 2>/dev/null || { echo "FAIL: lablet ended before: $1"; exit 1; }
    sleep 0.05
  done
}
expect_line() { # row text: the row (1-based) holds text
  local line
  line=$(screen | sed -n "${1}p")
  [[ "$line" == *"$2"* ]] || { echo "FAIL: row $1 lacks '$2': '$line'"; screen; exit 1; }
}

cd "$work"
tmux new-session -d -s "$session" -x 80 -y 25 \
  "TERM=xterm-256color '$LABLET' --drive 'A:=$img' --printer '$work/out.prn'; echo \"exit=\$?\"; sleep 60"
wait_for "Press a key to continue"
tmux send-keys -t "$session" Space
wait_for "Disk size: 0"
tmux send-keys -t "$session" r
wait_for "Volume ID: E2E DISK"

expect_line 5 "Disk size: 1457664"
expect_line 7 "Free space: $free"
expect_line 12 "Drive: A"
expect_line 22 "Priority Extensions: EXE, COM, ZIP, DOC, TXT"
# The file panel: by name after the re-sort, the volume label dropped.
expect_line 5 "ALPHA.EXE"
expect_line 6 "MIDDLE.DOC"
expect_line 7 "ZETA.TXT"
if screen | sed -n '8p' | cut -c52- | grep -q '[A-Z]'; then
  echo "FAIL: a fourth name in the file panel"; screen; exit 1
fi

tmux send-keys -t "$session" Escape
wait_for "Are you sure you want to exit?"
tmux send-keys -t "$session" y
wait_for "exit=0"
echo "PASS"
