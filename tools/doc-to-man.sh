#!/usr/bin/env bash
# Turns the plain-text manual LABLET.DOC into the man page lablet(1): each heading in capitals at
# the left margin becomes a section, and the text under it keeps its layout.
# usage: doc-to-man.sh LABLET.DOC OUT.1 VERSION
set -euo pipefail
in=$1 out=$2 version=${3:-}
awk -v version="$version" '
  NR == 1 { printf ".TH LABLET 1 \"\" \"Lablet %s\" \"User Manual\"\n", version; next }
  /^[A-Z][A-Z ]+$/ { if (open) print ".fi"; printf ".SH %s\n.nf\n", $0; open = 1; next }
  {
    line = $0
    sub(/^    /, "", line)               # the section indent is the man page'"'"'s own
    gsub(/\\/, "\\e", line)              # a backslash is an escape in roff
    if (line ~ /^[.'"'"']/) line = "\\&" line
    print line
  }
  END { if (open) print ".fi" }
' "$in" > "$out"
