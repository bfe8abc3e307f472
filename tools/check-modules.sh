#!/usr/bin/env bash
# Every function a module of the program calls back into a program that loads it is exported
# there: a module whose call would find nothing fails to load only when a user first needs it.
#   check-modules.sh BUILD_DIR PROGRAM:MODULE...
set -euo pipefail
build=$1
shift
status=0
for pair in "$@"; do
  program=${pair%%:*}
  module=${pair#*:}
  exported=$(nm -D --defined-only "$build/$program" | awk '{print $NF}' | sort -u)
  while read -r symbol; do
    if ! grep -qxF "$symbol" <<< "$exported"; then
      echo "$module calls $(c++filt "$symbol"), which $program does not export" >&2
      status=1
    fi
  done < <(nm -D --undefined-only "$build/lablet-$module.so" | awk '{print $NF}' | grep '^_ZN6lablet' || true)
done
[ $status = 0 ] && echo PASS
exit $status
