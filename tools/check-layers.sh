#!/usr/bin/env bash
# Checks that every #include in src/ runs down the floors, or is one of the few upward calls the
# program's design makes. Prints each include that breaks the rule; exit 1 when there is one.
#
# Floors, bottom up: platform, preview, catalog, ordering, printing, shell. Inside platform the
# rooms follow their own order: text at the bottom, then screen and runtime (which use each other:
# the fatal stop and the clock's pauses restore or present the screen), then dos and printer.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

floor_of() {
  case "$1" in
    platform) echo 0 ;; preview) echo 1 ;; catalog) echo 2 ;; ordering) echo 3 ;;
    printing) echo 4 ;; shell) echo 5 ;; *) echo 9 ;;
  esac
}
room_of() {
  case "$1" in
    text) echo 0 ;; screen | runtime) echo 1 ;; dos | printer) echo 2 ;; *) echo 9 ;;
  esac
}
# The upward calls: the settings record and the drive-not-ready dialogs of the shell, and the
# re-sort that the disk reader runs after each walk.
allowed_up() {
  case "$1 $2" in
    *" shell/settings.hpp" | *" shell/drive_dialogs.hpp") return 0 ;;
    "catalog ordering/resort.hpp") return 0 ;;
  esac
  return 1
}

bad=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -n 's/^#include "\([^"]*\)".*/\1/p' <<<"${line#*:}")
  [ -n "$target" ] || continue
  from=$(cut -d/ -f2 <<<"$file")
  to=${target%%/*}
  [ "$to" != "$target" ] || continue  # a header beside the file
  if [ "$from" = platform ]; then
    if [ "$to" != platform ]; then
      echo "$file: platform includes $target from outside itself"; bad=1; continue
    fi
    from_room=$(cut -d/ -f3 <<<"$file")
    to_room=$(cut -d/ -f2 <<<"$target")
    if [ "$from_room" != "$to_room" ] && [ "$(room_of "$from_room")" -lt "$(room_of "$to_room")" ]; then
      echo "$file: platform/$from_room includes $target from a higher room"; bad=1
    fi
    continue
  fi
  if [ "$(floor_of "$from")" -lt "$(floor_of "$to")" ] && ! allowed_up "$from" "$target"; then
    echo "$file: $from includes $target from a higher floor"; bad=1
  fi
done < <(grep -rn '^#include "' src | sed 's/:[0-9]*:/:/')
exit $bad
