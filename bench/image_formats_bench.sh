#!/usr/bin/env bash
# lablet-batch over the same floppy in other forms, as whole processes side by side: the raw
# image, an ImageDisk image (libdsk), the image zipped and gzipped (libarchive), and the floppy
# as partition 1 of a whole-disk image; each form 100 sources a run, the runs interleaved and
# pinned to one core, the median of five. Prints each form's time and its ratio to the raw image.
# The sample floppy is full (855 KB of files); a floppy that holds one file is timed raw and as
# ImageDisk too, as libdsk's cost of opening an image grows with the sectors that hold data.
set -euo pipefail
build=${LABLET_BUILD:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$(cd "$build" && pwd)/lablet-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=946684800 TZ=UTC
copies=100 rounds=5
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) - 1))")

bash "$root/tools/make-sample-disk.sh" "$work/sample" >/dev/null
cd "$work"
cp sample/SAMPLE.IMG floppy.img
dsktrans -itype raw -otype imd -format ibm1440 floppy.img floppy.imd >/dev/null 2>&1
zip -qX floppy.zip floppy.img
gzip -knc floppy.img > floppy.img.gz
truncate -s 4M disk.img
printf 'label: dos\nstart=2048, size=2880, type=1\n' | sfdisk -q --no-reread --no-tell-kernel disk.img >/dev/null
dd if=floppy.img of=disk.img bs=512 seek=2048 conv=notrunc status=none
mkfs.fat -C --invariant -F 12 -n ONEFILE empty.img 1440 >/dev/null
printf 'hello\r\n' > hello.txt && mcopy -i empty.img hello.txt ::/HELLO.TXT
dsktrans -itype raw -otype imd -format ibm1440 empty.img empty.imd >/dev/null 2>&1

forms=(raw:floppy.img imd:floppy.imd zip:floppy.zip gz:floppy.img.gz partition:disk.img
       raw-1file:empty.img imd-1file:empty.imd)
for form in "${forms[@]}"; do
  name=${form%%:*} file=${form#*:}
  mkdir -p "src-$name"
  for i in $(seq -w 1 $copies); do cp "$file" "src-$name/$i-$file"; done
done

declare -A times
for round in $(seq $rounds); do
  for form in "${forms[@]}"; do
    name=${form%%:*}
    rm -rf "out-$name"
    start=$(date +%s%N)
    "${pin[@]}" "$batch" --catalog json --out "out-$name" "src-$name"/* >/dev/null 2>&1
    end=$(date +%s%N)
    times[$name]+="$(( (end - start) / 1000 )) "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
printf '%-10s %10s %10s %8s\n' form "ms/run" "ms/disk" "x raw"
for form in "${forms[@]}"; do
  name=${form%%:*}
  base=raw
  [[ $name == *-1file ]] && base=raw-1file
  t=$(echo "${times[$name]}" | median)
  r=$(echo "${times[$base]}" | median)
  awk -v n="$name" -v t="$t" -v r="$r" -v c=$copies \
    'BEGIN { printf "%-10s %10.1f %10.2f %8.2f\n", n, t / 1000, t / 1000 / c, t / r }'
done
