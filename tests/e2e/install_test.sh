#!/usr/bin/env bash
# `cmake --install --strip` to a prefix (what `make install` does) puts the programs, a man page
# for each of them and the manual in their places; every program's --help fits 80 columns; a
# LABLET.CFG beside the installed program is loaded by a user who cannot write it; CPack makes a
# Debian package that holds exactly the same files and that lintian passes.
set -euo pipefail
: "${LABLET:?path of the lablet binary}" "${LABLET_BUILD:?build folder}"
source "$(dirname "$0")/tmux_lib.sh"
chmod 755 "$E2E_WORK"
prefix="$E2E_WORK/prefix"
cmake --install "$LABLET_BUILD" --prefix "$prefix" --strip > "$E2E_WORK/install.log" 2>&1 \
  || { cat "$E2E_WORK/install.log" >&2; e2e_fail "cmake --install failed"; }
for f in bin/lablet bin/lablet-batch bin/lablet-render bin/lablet-find share/doc/lablet/LABLET.DOC \
         share/doc/lablet/copyright share/doc/lablet/changelog.Debian.gz; do
  [ -s "$prefix/$f" ] || e2e_fail "not installed: $f"
done
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  page="$prefix/share/man/man1/$name.1.gz"
  [ -s "$page" ] || e2e_fail "$name has no man page"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME" || e2e_fail "the man page of $name does not render"
  if readelf -S "$program" | grep -q '\.debug_info'; then e2e_fail "$name is not stripped"; fi
  "$program" --help > "$E2E_WORK/help.txt" || e2e_fail "$name --help exits with $?"
  wide=$(LC_ALL=C.UTF-8 awk 'length($0) > 80 { print length($0) ": " $0 }' "$E2E_WORK/help.txt")
  [ -z "$wide" ] || e2e_fail "$name --help is wider than 80 columns: $wide"
done
man -l "$prefix/share/man/man1/lablet.1.gz" 2>/dev/null | grep -q "CALIBRATION" || e2e_fail "the man page of lablet lacks its sections"
"$prefix/bin/lablet" --version | grep -qx "Lablet 2.11" || e2e_fail "--version"

# The installed programs find their modules in the installed library folder: a picture (the
# drawing) of a compressed image (libarchive).
for module in archive dsk draw; do
  [ -n "$(find "$prefix" -name "lablet-$module.so")" ] || e2e_fail "lablet-$module.so is not installed"
done
bash "$LABLET_SOURCE/tools/make-sample-disk.sh" "$E2E_WORK/sample" > /dev/null
gzip -c "$E2E_WORK/sample/SAMPLE.IMG" > "$E2E_WORK/sample.img.gz"
"$prefix/bin/lablet-batch" --format png --out "$E2E_WORK/drawn" "$E2E_WORK/sample.img.gz" 2> "$E2E_WORK/drawn.err" \
  || e2e_fail "the installed lablet-batch cannot read or draw: $(cat "$E2E_WORK/drawn.err")"
[ -s "$E2E_WORK/drawn/sample.img.png" ] || e2e_fail "no picture from the installed lablet-batch: $(ls "$E2E_WORK/drawn")"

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

# The Debian package: the files of the installation, no more and no fewer, and lintian finds no
# error. The one warning it may give is for a first upload that closes no ITP bug, which only
# Debian's own upload can do.
(cd "$LABLET_BUILD" && cpack -G DEB -B "$E2E_WORK/package" > "$E2E_WORK/cpack.log" 2>&1) \
  || { cat "$E2E_WORK/cpack.log" >&2; e2e_fail "cpack failed"; }
deb=$(ls "$E2E_WORK"/package/*.deb)
rm "$prefix/bin/LABLET.CFG"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | sort > "$E2E_WORK/packaged.txt"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) > "$E2E_WORK/installed.txt"
diff "$E2E_WORK/installed.txt" "$E2E_WORK/packaged.txt" \
  || e2e_fail "the package and the installation differ (< installed, > packaged)"
status=0
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" \
  > "$E2E_WORK/lintian.txt" 2>&1 || status=$?
cat "$E2E_WORK/lintian.txt"
[ "$status" = 0 ] || e2e_fail "lintian finds fault with the package (status $status)"
echo PASS
