# The bytes of a label, built here from its rules rather than by the program, for the terminal
# tests to compare with what Lablet printed. Default settings: SLASH bar, box-drawing rules,
# Aspect 1.0, graphics letter Z.
# usage: expected_label SIZE FREE VOLUME TITLE LIBREF DAY NAME... > FILE
#   DAY as "Monday January 7, 1991"; NAMEs in list order (at most 63 are printed).
expected_label() {
  local size=$1 free=$2 volume=$3 title=$4 libref=$5 day=$6
  shift 6
  local names=("$@")
  local used=$(( (1000 * (size - free) + size) / (2 * size) ))  # 500 x used ratio, half up
  local slash=('\x83' '\x81' '\x85' '\x81' '\x89' '\x81' '\x91' '\x81' '\xa1' '\x81' '\xc1' '\x81')
  local i r
  printf '\x1b3\x24\x1bZ\xf6\x01\xff'
  if ((used > 0)); then
    for ((i = 0; i < used - 1; i++)); do printf "${slash[i % 12]}"; done
    printf '\xff'
  fi
  for ((i = used; i < 500; i++)); do printf '\x81'; done
  printf '\xff\x1b3\x15\x1bG\x0f\x1bS\x01\r\n'
  printf 'Disk size:%5dk.  Free bytes:%7d.\r\n' $(( (size + 512) / 1024 )) "$free"
  printf 'Labeled %s.\r\n' "$day"
  printf 'Volume name: %-11.11s  Lablet Ver. 2.11\r\n' "$volume"
  printf '%-30.30s%11.11s\r\n \r\n' "$title" "$libref"
  printf '\x12\x1bT\x1bE%-25.25s\r\n' "$title"
  printf '\x1bF\x1b3\x12\x0f\x1bS\x01'
  for ((i = 0; i < 13; i++)); do printf '\xcd'; done; printf '\xd1'
  for ((i = 0; i < 14; i++)); do printf '\xcd'; done; printf '\xd1'
  for ((i = 0; i < 13; i++)); do printf '\xcd'; done; printf '\r\n'
  for ((r = 0; r < 21; r++)); do
    printf '%-12s \xb3 %-12s \xb3 %s\r\n' "${names[r]:-}" "${names[r + 21]:-}" "${names[r + 42]:-}"
  done
  if ((${#names[@]} > 63)); then printf '        %d more files on disk.\r\n' $((${#names[@]} - 63)); else printf '\r\n'; fi
  printf '\r\n\r\n\r\n\r\n\x1b3\x10\r\n'
}

# The free bytes of an image as mdir reports them.
image_free_bytes() {
  MTOOLS_SKIP_CHECK=1 mdir -i "$1" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' '
}

# wait_for_file FILE BYTES: until FILE holds at least BYTES (the label arrives as it is printed).
wait_for_file() {
  local end=$((SECONDS + ${E2E_DEADLINE_S:-20}))
  until [ -e "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ]; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

# compare_label: compares OUT.PRN with the label of the day before the print (leaving it in
# $E2E_WORK/expected.prn), or of the day after, when the date turned meanwhile.
# usage: compare_label OUT.PRN DAY_BEFORE SIZE FREE VOLUME TITLE LIBREF NAME...
compare_label() {
  local out=$1 before=$2
  shift 2
  local size=$1 free=$2 volume=$3 title=$4 libref=$5
  shift 5
  local expected="$E2E_WORK/expected.prn"
  expected_label "$size" "$free" "$volume" "$title" "$libref" "$before" "$@" > "$expected"
  wait_for_file "$out" "$(stat -c %s "$expected")" || { echo "the label did not reach $out" >&2; return 1; }
  cmp -s "$expected" "$out" && return 0
  expected_label "$size" "$free" "$volume" "$title" "$libref" "$(date +'%A %B %-d, %Y')" "$@" > "$expected"
  cmp "$expected" "$out"
}
