#!/usr/bin/env bash
# The catalogue as a user runs it: lablet-batch --db default over a folder of images made with
# mkfs.fat and mtools, then lablet-find; the exit statuses; a run interrupted half way (SIGINT,
# then SIGKILL) leaves the catalogue as it was; a catalogue the user may not write is refused by
# lablet-batch and still read by lablet-find.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC LC_ALL=C
source "$(dirname "$0")/tmux_lib.sh"
batch="$LABLET_BUILD/lablet-batch"
find="$LABLET_BUILD/lablet-find"
export XDG_DATA_HOME="$E2E_WORK/data"
disks="$E2E_WORK/disks"
mkdir -p "$disks"
cd "$E2E_WORK"

head -c 3000 /dev/zero > doom
mkfs.fat -C --invariant -F 12 -n GAMES games.img 1440 >/dev/null
mcopy -i games.img doom ::/DOOM.EXE
mcopy -i games.img doom '::/Doom Setup.exe'
mkfs.fat -C --invariant -F 12 -n TOOLS tools.img 720 >/dev/null
mcopy -i tools.img doom ::/PKZIP.EXE
cp games.img tools.img "$disks/"

# The three lines of the README.
"$batch" --db default --out labels "$disks"/*.img
"$find" 'doom*' > hits.txt
[ -s "$XDG_DATA_HOME/lablet/catalog.sqlite" ] || e2e_fail "no default catalogue under XDG_DATA_HOME"
printf 'GAMES\t%s\t\\DOOM.EXE\t3000\t2000-01-01 00:00\nGAMES\t%s\t\\DOOMSE~1.EXE\t3000\t2000-01-01 00:00\tDoom Setup.exe\n' \
  "$disks/games.img" "$disks/games.img" | diff - hits.txt || e2e_fail "the hits of doom*"

status() { local s=0; "$@" > /dev/null 2>&1 || s=$?; echo "$s"; }
[ "$(status "$find" '*.COM')" = 1 ] || e2e_fail "no hit is not exit 1"
[ "$(status "$find" --bogus)" = 2 ] || e2e_fail "a wrong option is not exit 2"
[ "$(status "$find" --db "$E2E_WORK/none.sqlite" '*')" = 2 ] || e2e_fail "a missing catalogue is not exit 2"
[ "$(status "$batch" --hash "$disks/games.img")" = 2 ] || e2e_fail "--hash without --db is not exit 2"
"$find" --help | grep -q 'usage: lablet-find' || e2e_fail "--help"
"$find" --version | grep -qx "Lablet 2.11" || e2e_fail "--version"
[ ! -e "$E2E_WORK/none.sqlite" ] || e2e_fail "lablet-find made a catalogue"
# Without XDG_DATA_HOME the default is in the home folder.
mkdir home
HOME="$E2E_WORK/home" env -u XDG_DATA_HOME "$batch" --db default --out labels "$disks/tools.img"
[ -s home/.local/share/lablet/catalog.sqlite ] || e2e_fail "no default catalogue in the home folder"

# A long run, stopped half way: nothing of it is kept. Job control, so that the run in the
# background gets the SIGINT a terminal would send.
snapshot() { "$find" --disks --json; "$find" --json '*'; }
snapshot > before.json
mkdir many
# Enough disks that the run cannot end between the poll that sees it going and the signal, even
# with every core drawing.
for i in $(seq -w 1 400); do cp "$disks/games.img" "many/disk$i.img"; done
sources=$(ls "$disks"/*.img many/*.img | wc -l)
mcopy -i "$disks/tools.img" doom ::/NEW.EXE  # a changed source, whose old record must stay
set -m
for signal in INT KILL; do
  rm -rf pictures
  "$batch" --db default --format png --out pictures "$disks"/*.img many/*.img 2> interrupted.err &
  pid=$!
  end=$((SECONDS + E2E_DEADLINE_S))
  until [ "$(ls pictures 2>/dev/null | grep -c '\.png$')" -ge 3 ]; do
    ((SECONDS < end)) || e2e_fail "the long run did not get going"
    kill -0 "$pid" 2>/dev/null || e2e_fail "the long run ended before it could be stopped"
    sleep 0.02
  done
  kill "-$signal" "$pid"
  s=0
  wait "$pid" 2> /dev/null || s=$?
  want=$((128 + $(kill -l "$signal")))
  [ "$s" = "$want" ] || e2e_fail "SIG$signal: exit status $s, not $want"
  [ "$(ls pictures | grep -c '\.png$')" -lt "$sources" ] || e2e_fail "SIG$signal came after the run had ended"
  if [ "$signal" = INT ]; then
    grep -q "interrupted: the catalogue .* is left as it was" interrupted.err || e2e_fail "no word of the interruption"
  fi
  snapshot > after.json
  cmp before.json after.json || e2e_fail "SIG$signal changed the catalogue"
done
set +m
# The catalogue is whole after it all: the next run records the changed disk.
"$batch" --db default --out labels "$disks"/*.img
"$find" NEW.EXE > /dev/null || e2e_fail "the run after the interruptions did not record NEW.EXE"

# A catalogue the user may not write: lablet-batch refuses it, lablet-find reads it. Root may
# write anything, so as root the programs run as nobody.
ro="$E2E_WORK/ro"
mkdir "$ro" "$ro/out"
"$batch" --db "$ro/catalog.sqlite" --out labels "$disks/games.img"
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  chmod 755 "$E2E_WORK" "$disks"
  chmod 644 "$disks"/*.img
  chmod 777 "$ro/out"
else
  chmod a-w "$ro/catalog.sqlite" "$ro"
fi
s=0
"${as_user[@]}" "$batch" --db "$ro/catalog.sqlite" --out "$ro/out" "$disks/tools.img" 2> ro.err || s=$?
[ "$s" = 1 ] || e2e_fail "a read-only catalogue: lablet-batch exit $s, not 1"
grep -q "catalog.sqlite is read-only" ro.err || e2e_fail "no word of a read-only catalogue: $(cat ro.err)"
"${as_user[@]}" "$find" --db "$ro/catalog.sqlite" DOOM.EXE > ro.txt 2> ro.err \
  || e2e_fail "lablet-find cannot read a read-only catalogue: $(cat ro.err)"
grep -q 'GAMES' ro.txt || e2e_fail "the read-only catalogue's hits"
chmod u+w "$ro" "$ro/catalog.sqlite"
echo PASS
