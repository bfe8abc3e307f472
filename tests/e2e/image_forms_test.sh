#!/usr/bin/env bash
# The real program on the image forms beyond a plain FAT file: an ImageDisk image inside a zip
# (libarchive, then libdsk) read as the floppy it holds, with nothing of either library on the
# screen; Set Vol ID on it fails as on a write-protected disk and row 25 says why; a partition of
# a whole-disk image reads too.
set -euo pipefail
: "${LABLET:?path of the lablet binary}"
: "${LABLET_SOURCE:?path of the source tree}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
source "$(dirname "$0")/tmux_lib.sh"

cd "$E2E_WORK"
mkfs.fat -C --invariant -F 12 -n FORMS floppy.img 1440 >/dev/null
printf 'hello\r\n' > hello.txt
mcopy -i floppy.img hello.txt ::/HELLO.TXT
dsktrans -itype raw -otype imd -format ibm1440 floppy.img disk.imd >/dev/null 2>&1
printf 'not a disk\n' > notes.txt
zip -qX disks.zip notes.txt disk.imd
bash "$LABLET_SOURCE/tools/make-disk-fixtures.sh" "$E2E_WORK" mbr.img

e2e_start "$E2E_WORK" "$LABLET" --drive "A:=$E2E_WORK/disks.zip#disk.imd" --drive "B:=$E2E_WORK/mbr.img@5" \
  --printer "$E2E_WORK/out.prn"
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: FORMS"
e2e_wait "HELLO.TXT"
if e2e_screen | grep -q -i "compression\|libdsk"; then e2e_fail "a library's report reached the screen"; fi

# Commands, Set Vol ID (the third item), Enter on the label as it stands: the write is refused.
e2e_keys c
e2e_wait "Set Vol ID"
e2e_keys Down Down Enter
e2e_wait "FORMS"
e2e_keys Enter
# Row 25 shortens the reason in its middle to fit.
e2e_wait "Volume label not written: an image i"
e2e_wait "or an archive is read-only"
e2e_wait "Volume ID: FORMS"
e2e_keys Escape
e2e_wait_gone "Set Vol ID"

# Drive B: is partition 5 of the whole-disk image.
e2e_keys d
e2e_wait " B: "
e2e_keys b
e2e_wait "Drive: B"
e2e_keys r
e2e_wait "Volume ID: LOGICAL5"

e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
echo PASS
