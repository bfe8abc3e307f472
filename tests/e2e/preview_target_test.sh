#!/usr/bin/env bash
# The preview printer target in a real terminal: Print writes the next label-NNNN.png and .pdf and
# a small window says where; a Microfeed, which puts no dot on paper, writes nothing.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
source "$(dirname "$0")/tmux_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n PREVIEW "$img" 1440 >/dev/null
printf 'hello\r\n' > "$E2E_WORK/HELLO.TXT"
mcopy -i "$img" "$E2E_WORK/HELLO.TXT" ::/HELLO.TXT
labels="$E2E_WORK/labels"

e2e_start "$E2E_WORK" "$LABLET" --drive "A:=$img" --printer "preview:$labels"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: PREVIEW"
e2e_keys p
e2e_wait "Label written to $labels/label-0001.png"
e2e_keys Space
e2e_wait_gone "Label written to"
[ -s "$labels/label-0001.png" ] && [ -s "$labels/label-0001.pdf" ] || e2e_fail "no label files"
# 3 x 3 inches at 300 dpi: the PNG header's width and height.
size=$(od -An -tu1 -j16 -N8 "$labels/label-0001.png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')
[ "$size" = "900 900" ] || e2e_fail "the label picture is $size pixels"
pdftoppm -r 30 -png "$labels/label-0001.pdf" "$E2E_WORK/page" || e2e_fail "the PDF does not render"

# Commands, Microfeed (its hot key); once the pull-down it reopens is closed again, the feed is
# done: nothing new in the folder.
e2e_keys c
e2e_wait "Microfeed"
e2e_keys m Escape
e2e_wait_gone "Set Colors"
[ "$(ls "$labels" | wc -l)" = 2 ] || e2e_fail "a paper feed wrote a picture: $(ls "$labels")"
e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
echo PASS
