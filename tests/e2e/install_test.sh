#!/usr/bin/env bash
# `cmake --install` to a prefix puts the programs, the man page and the manual in their places;
# a LABLET.CFG beside the installed program is loaded by a user who cannot write it; CPack makes
# a Debian package that holds the same files.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
source "$(dirname "$0")/tmux_lib.sh"
chmod 755 "$E2E_WORK"
prefix="$E2E_WORK/prefix"
cmake --install "$LABLET_BUILD" --prefix "$prefix" > "$E2E_WORK/install.log" 2>&1 \
  || { cat "$E2E_WORK/install.log" >&2; e2e_fail "cmake --install failed"; }
for f in bin/lablet bin/lablet-batch bin/lablet-render share/man/man1/lablet.1 share/doc/lablet/LABLET.DOC; do
  [ -s "$prefix/$f" ] || e2e_fail "not installed: $f"
done
man -l "$prefix/share/man/man1/lablet.1" 2>/dev/null | grep -q "CALIBRATION" || e2e_fail "the man page does not render"
"$prefix/bin/lablet" --version | grep -qx "Lablet 2.11" || e2e_fail "--version"

# A configuration with Include Subs on, beside the program, read-only.
cfg="$prefix/bin/LABLET.CFG"
{
  printf '\0\0\0\0\0\0\x07\x00\x0f\x00\x01\x02\x00\x01\x00\x00\x01\x01\x00\x01'
  for ext in EXE COM ZIP DOC TXT; do
    printf '\x03%s' "$ext"
    head -c 252 /dev/zero
  done
  printf '\x81\0\0\0\0\0Z'
} > "$cfg"
[ "$(stat -c %s "$cfg")" = 1307 ] || e2e_fail "the test's configuration is not 1307 bytes"
chmod 444 "$cfg"
chmod -R a+rX "$prefix"
home="$E2E_WORK/home"
mkdir "$home"
chmod 755 "$home"

# Root may write any file, so as root the program runs as nobody; anyone else cannot write it.
as_user=()
if [ "$(id -u)" = 0 ]; then
  group=$(id -gn nobody)
  as_user=(setpriv --reuid=nobody --regid="$group" --clear-groups)
  "${as_user[@]}" true || e2e_fail "cannot run as nobody"
fi
e2e_start "$home" "${as_user[@]}" "$prefix/bin/lablet" /N
e2e_wait "Press a key to continue"
e2e_keys Space
e2e_wait "Include Subs: ON"
# On the first pass the first Esc only leaves the first heading's (empty) pull-down.
e2e_keys Escape Escape
e2e_wait "Are you sure you want to exit?"
e2e_keys y
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "exit status"

# The Debian package.
(cd "$LABLET_BUILD" && cpack -G DEB -B "$E2E_WORK/package" > "$E2E_WORK/cpack.log" 2>&1) \
  || { cat "$E2E_WORK/cpack.log" >&2; e2e_fail "cpack failed"; }
deb=$(ls "$E2E_WORK"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in bin/lablet bin/lablet-batch bin/lablet-render man1/lablet.1 doc/lablet/LABLET.DOC; do
  grep -q "$f" <<< "$contents" || e2e_fail "the package lacks $f"
done
echo PASS
