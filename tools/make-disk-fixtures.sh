#!/usr/bin/env bash
# Makes the disk images that the image-format tests and benches read, with the tools people use
# (sfdisk, mkfs.fat --offset, mformat, mke2fs, mkswap), the same bytes every run.
#
#   tools/make-disk-fixtures.sh DIR KIND...
#
# Kinds (each writes DIR/NAME; sizes in 512-byte sectors):
#   mbr.img      40 MiB MBR disk: 1 Linux (ext4) at 2048, 2 FAT16 "PART2" at 18432 (16384),
#                3 extended at 34816, 5 FAT12 "LOGICAL5" at 36864 (8192), 6 FAT12 "LOGICAL6" at
#                47104 (8192); every FAT holds HELLO.TXT, PART2 also SUBDIR/INNER.TXT
#   gpt.img      20 MiB GPT disk: 1 EFI System FAT16 "EFIPART" at 2048 (8192) holding
#                EFI/BOOT/BOOTX64.EFI, 2 Linux filesystem (ext4) at 10240 (8192)
#   nofat.img    20 MiB MBR disk: 1 Linux (ext4) at 2048 (8192), 2 Linux swap at 10240 (8192)
#   hybrid.iso   4 MiB: an ISO 9660 signature and an MBR whose partition 1 (EFI, at 2048, 4096)
#                is FAT12 "EFIBOOT" holding HELLO.TXT
#   plain.iso    1 MiB: an ISO 9660 signature and nothing else
#   ext4.img     4 MiB ext4 file system
#   dos1-K.img   K = 160, 180, 320, 360: the DOS 1 floppy without a parameter block (bytes 11 to
#                61 of its boot sector zeroed), holding HELLO.TXT; dos1-K-bpb.img is the same disk
#                with its parameter block
#   big12.img    16 MiB FAT12, 4096-byte sectors, 256 KiB clusters, "BIG12", HELLO.TXT
#   big32.img    8 GiB (sparse) FAT32, 4096-byte sectors, 128 KiB clusters, "BIG32", HELLO.TXT
set -euo pipefail

export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC LC_ALL=C
dir=$1
shift
mkdir -p "$dir"
cd "$dir"
printf 'hello\r\n' > hello.txt

# FAT at a sector offset of a disk: mkfs.fat SECTORS KIB ARGS...
fat_at() {
  local img=$1 sectors=$2 kib=$3
  shift 3
  mkfs.fat --invariant --offset "$sectors" "$@" "$img" "$kib" >/dev/null 2>&1
  mcopy -i "$img@@$((sectors * 512))" hello.txt ::/HELLO.TXT
}

# An ext4 file system of KIB at a byte offset.
ext4_at() {
  mke2fs -q -F -t ext4 -U 01234567-89ab-cdef-0123-456789abcdef -E offset="$2" "$1" "$3"k >/dev/null
}

table() { sfdisk -q --no-reread --no-tell-kernel "$1" >/dev/null; }

make_mbr() {
  rm -f mbr.img && truncate -s 40M mbr.img
  printf 'label: dos\nlabel-id: 0x1a2b3c4d\nstart=2048, size=16384, type=83\nstart=18432, size=16384, type=6\nstart=34816, size=45056, type=5\nstart=36864, size=8192, type=1\nstart=47104, size=8192, type=1\n' |
    table mbr.img
  ext4_at mbr.img $((2048 * 512)) 8192
  fat_at mbr.img 18432 8192 -F 16 -s 1 -n PART2
  mmd -i mbr.img@@$((18432 * 512)) ::/SUBDIR
  mcopy -i mbr.img@@$((18432 * 512)) hello.txt ::/SUBDIR/INNER.TXT
  fat_at mbr.img 36864 4096 -F 12 -n LOGICAL5
  fat_at mbr.img 47104 4096 -F 12 -n LOGICAL6
}

make_gpt() {
  rm -f gpt.img && truncate -s 20M gpt.img
  printf 'label: gpt\nlabel-id: 12345678-1234-1234-1234-123456789ABC\nstart=2048, size=8192, type=U, uuid=11111111-1111-1111-1111-111111111111\nstart=10240, size=8192, type=L, uuid=22222222-2222-2222-2222-222222222222\n' |
    table gpt.img
  fat_at gpt.img 2048 4096 -F 16 -s 1 -n EFIPART
  mmd -i gpt.img@@$((2048 * 512)) ::/EFI ::/EFI/BOOT
  mcopy -i gpt.img@@$((2048 * 512)) hello.txt ::/EFI/BOOT/BOOTX64.EFI
  ext4_at gpt.img $((10240 * 512)) 4096
}

make_nofat() {
  rm -f nofat.img swap.tmp && truncate -s 20M nofat.img
  printf 'label: dos\nlabel-id: 0x0badcafe\nstart=2048, size=8192, type=83\nstart=10240, size=8192, type=82\n' | table nofat.img
  ext4_at nofat.img $((2048 * 512)) 4096
  truncate -s 4M swap.tmp
  mkswap -U 01234567-89ab-cdef-0123-456789abcdef swap.tmp >/dev/null 2>&1
  dd if=swap.tmp of=nofat.img bs=512 seek=10240 conv=notrunc status=none
  rm -f swap.tmp
}

iso_mark() { printf '\001CD001\001' | dd of="$1" bs=1 seek=32768 conv=notrunc status=none; }

make_hybrid() {
  rm -f hybrid.iso && truncate -s 4M hybrid.iso
  iso_mark hybrid.iso
  printf 'label: dos\nlabel-id: 0x150150ff\nstart=2048, size=4096, type=ef\n' | table hybrid.iso
  fat_at hybrid.iso 2048 2048 -F 12 -n EFIBOOT
}

make_plain_iso() {
  rm -f plain.iso && truncate -s 1M plain.iso
  iso_mark plain.iso
}

make_ext4() {
  rm -f ext4.img && truncate -s 4M ext4.img
  ext4_at ext4.img 0 4096
}

make_dos1() {
  local kib=$1
  rm -f "dos1-$kib-bpb.img" "dos1-$kib.img"
  mformat -C -f "$kib" -N 12345678 -i "dos1-$kib-bpb.img" ::
  mcopy -i "dos1-$kib-bpb.img" hello.txt ::/HELLO.TXT
  cp "dos1-$kib-bpb.img" "dos1-$kib.img"
  dd if=/dev/zero of="dos1-$kib.img" bs=1 seek=11 count=51 conv=notrunc status=none
}

make_big() {
  rm -f big12.img big32.img
  mkfs.fat -C --invariant -F 12 -S 4096 -s 64 -n BIG12 big12.img 16384 >/dev/null
  mcopy -i big12.img hello.txt ::/HELLO.TXT
  mkfs.fat -C --invariant -F 32 -S 4096 -s 32 -n BIG32 big32.img $((8 * 1024 * 1024 + 65536)) >/dev/null
  mcopy -i big32.img hello.txt ::/HELLO.TXT
}

for kind in "$@"; do
  case "$kind" in
    mbr.img) make_mbr ;;
    gpt.img) make_gpt ;;
    nofat.img) make_nofat ;;
    hybrid.iso) make_hybrid ;;
    plain.iso) make_plain_iso ;;
    ext4.img) make_ext4 ;;
    dos1-160*.img | dos1-180*.img | dos1-320*.img | dos1-360*.img) kib=${kind#dos1-}; make_dos1 "${kib:0:3}" ;;
    big12.img | big32.img) [ -f "$kind" ] || make_big ;;
    *) echo "make-disk-fixtures.sh: no such kind: $kind" >&2; exit 2 ;;
  esac
done
rm -f hello.txt
