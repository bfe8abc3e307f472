#!/usr/bin/env bash
# Turns the plain-text manual LABLET.DOC into man pages, one for each program. The manual is a
# run of pages, each beginning with a header line "NAME(N)  ...  NAME(N)" at the left margin: the
# page NAME.N starts there and ends where the next header begins. Inside a page each heading in
# capitals at the left margin becomes a section, and the text under it keeps its layout. Every
# page is written compressed (gzip -9n, so that the same manual always gives the same bytes) as
# OUTDIR/name.N.gz, the name in lower case.
# usage: doc-to-man.sh LABLET.DOC OUTDIR VERSION
set -euo pipefail
in=$1 outdir=$2 version=${3:-}
mkdir -p "$outdir"
work=$(mktemp -d "$outdir/.pages.XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v version="$version" -v work="$work" '
  function finish() {
    if (open) print ".fi" > out
    if (out != "") close(out)
    open = 0
  }
  /^[A-Z][A-Z0-9-]*\([1-9]\)/ {
    finish()
    title = $1
    name = title; sub(/\(.*/, "", name)
    section = title; sub(/^[^(]*\(/, "", section); sub(/\).*/, "", section)
    out = work "/" tolower(name) "." section
    printf ".TH %s %s \"\" \"Lablet %s\" \"User Manual\"\n", name, section, version > out
    next
  }
  out == "" { next }
  /^[A-Z][A-Z ]+$/ { if (open) print ".fi" > out; printf ".SH %s\n.nf\n", $0 > out; open = 1; next }
  {
    line = $0
    sub(/^    /, "", line)               # the section indent is the man page'"'"'s own
    gsub(/\\/, "\\e", line)              # a backslash is an escape in roff
    gsub(/-/, "\\-", line)               # options keep the minus sign a reader can type
    if (line ~ /^[.'"'"']/) line = "\\&" line
    print line > out
  }
  END { finish() }
' "$in"

shopt -s nullglob
pages=("$work"/*)
[ ${#pages[@]} -gt 0 ] || { echo "doc-to-man.sh: no page header in $in" >&2; exit 1; }
for page in "${pages[@]}"; do
  gzip -9n -c "$page" > "$outdir/$(basename "$page").gz"
done
