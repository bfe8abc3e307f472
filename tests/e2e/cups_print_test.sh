#!/usr/bin/env bash
# Print to a CUPS queue in a real terminal, through a scheduler of the test's own found by the
# user's client.conf: the job's name on row 25 and the bytes of the label at the printer; a
# disabled queue brings the not-ready window with the reason on row 25, and once enabled again a
# key prints.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
export MTOOLS_SKIP_CHECK=1
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/cups_lib.sh"

img="$E2E_WORK/disk.img"
mkfs.fat -C --invariant -F 12 -n SPOOLED "$img" 1440 >/dev/null
printf 'hello\r\n' > "$E2E_WORK/HELLO.TXT"
mcopy -i "$img" "$E2E_WORK/HELLO.TXT" ::/HELLO.TXT

sink_start "$E2E_WORK/sink"
cups_start "$E2E_WORK/cupsd"
lpadmin -h "$CUPS_SOCKET" -p desk -v "socket://127.0.0.1:$SINK_PORT/?snmp=false" -m raw -E \
  2> "$E2E_WORK/lpadmin.err" || e2e_fail "lpadmin failed: $(cat "$E2E_WORK/lpadmin.err")"
home="$E2E_WORK/home"
mkdir -p "$home/.cups"
echo "ServerName $CUPS_SOCKET" > "$home/.cups/client.conf"

e2e_start "$E2E_WORK" env -u CUPS_SERVER HOME="$home" "$LABLET" --drive "A:=$img" --printer cups:desk
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Disk size: 0"
e2e_keys r
e2e_wait "Volume ID: SPOOLED"
e2e_keys p
e2e_wait "Job desk-1 queued on cups:desk"
e2e_screen | sed -n 25p | grep -qF "Job desk-1 queued on cups:desk" || e2e_fail "the job is not on row 25"
sink_wait_job "$E2E_WORK/sink/job-1"
"$LABLET_BUILD/lablet-batch" --out "$E2E_WORK/batch" "$img" 2> /dev/null || e2e_fail "lablet-batch failed"
cmp "$E2E_WORK/sink/job-1" "$E2E_WORK/batch/disk.prn" || e2e_fail "the queue got other bytes than the label"

cupsdisable -h "$CUPS_SOCKET" -r "Out of labels" desk
e2e_keys p
e2e_wait "My circuits tell me the printer is not ready."
e2e_wait "cups:desk is stopped (paused): Out of labels"
e2e_screen | sed -n 25p | grep -qF "cups:desk is stopped (paused): Out of labels" \
  || e2e_fail "the reason is not on row 25"
cupsenable -h "$CUPS_SOCKET" desk
e2e_keys Space
e2e_wait "Job desk-2 queued on cups:desk"
sink_wait_job "$E2E_WORK/sink/job-2"
cmp "$E2E_WORK/sink/job-1" "$E2E_WORK/sink/job-2" || e2e_fail "the second job differs"

e2e_keys Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"
echo PASS
