#!/usr/bin/env bash
# Builds the sample floppy that `make run` reads as A:: a labelled 1.44 MB FAT12 image with a few
# dozen files and two subdirectories, the same bytes on every run.
# usage: make-sample-disk.sh OUTDIR   (writes OUTDIR/SAMPLE.IMG; keeps an existing one)
set -euo pipefail
out=${1:-build/sample}
img="$out/SAMPLE.IMG"
[ -f "$img" ] && exit 0
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic file bodies of a given size.
body() { # name size
  local n=$2
  { yes "$1 - sample disk for Lablet" || true; } | head -c "$n" > "$work/$1"
}

mkfs.fat -C --invariant -F 12 -n GAMES_1991 "$work/disk.img" 1440 >/dev/null
root_files=(
  "COMMAND.COM 47845" "AUTOEXEC.BAT 412" "CONFIG.SYS 198" "README.TXT 5230" "INSTALL.EXE 38912"
  "SETUP.EXE 61440" "GAME.EXE 183296" "GAME.OVL 96256" "LEVELS.DAT 73728" "SOUND.DRV 12288"
  "MUSIC.DRV 9216" "HISCORE.DAT 512" "MANUAL.DOC 28160" "ORDER.FRM 3072" "LICENSE.TXT 4410"
  "VGA.DRV 15360" "EGA.DRV 11264" "CGA.DRV 8192" "KEYS.CFG 256" "PKUNZIP.EXE 29378"
  "EXTRAS.ZIP 102400" "MAPS.ZIP 65536" "TITLE.PCX 42880" "FONT.FNT 4096" "CHEATS.TXT 1187"
  "VENDOR.DOC 2208" "FILE_ID.DIZ 380" "CATALOG.COM 7702"
)
for entry in "${root_files[@]}"; do
  set -- $entry
  body "$1" "$2"
  mcopy -i "$work/disk.img" "$work/$1" "::/$1"
done
mmd -i "$work/disk.img" ::/SAVES ::/UTILS
for n in 1 2 3 4 5 6; do
  body "SLOT$n.SAV" $((2048 * n))
  mcopy -i "$work/disk.img" "$work/SLOT$n.SAV" "::/SAVES/SLOT$n.SAV"
done
for entry in "LIST.COM 11264" "DEFRAG.EXE 24576" "UNDEL.EXE 16384" "HELP.TXT 900"; do
  set -- $entry
  body "$1" "$2"
  mcopy -i "$work/disk.img" "$work/$1" "::/UTILS/$1"
done
mattrib -i "$work/disk.img" +h ::/KEYS.CFG
fsck.fat -n "$work/disk.img" >/dev/null
mv "$work/disk.img" "$img"
