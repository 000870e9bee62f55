#!/usr/bin/env bash
# Checks the manual page: groff formats it without a single warning, and every
# section a reader looks for is there, as are the options the program takes.
#
# Usage: manpage_test.sh SOURCE_DIR
# Needs groff (Debian package groff-base).

set -u

if [ $# -ne 1 ]; then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
PAGE=$(cd "$1" && pwd)/doc/mirvo.1
[ -f "$PAGE" ] || { echo "manpage_test: FAIL: $PAGE not found" >&2; exit 1; }
if ! command -v groff >/dev/null 2>&1; then
  echo "manpage_test: FAIL: groff not found (apt-get install -y groff-base)" >&2
  exit 1
fi

failures=0
fail() {
  echo "manpage_test: FAIL: $1" >&2
  [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /' >&2
  failures=$((failures + 1))
}

# -ww enables every warning; -z formats without output, so anything printed
# is a diagnostic.
warnings=$(groff -man -ww -z "$PAGE" 2>&1)
[ -z "$warnings" ] || fail "groff -man -ww reports problems" "$warnings"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FORMAT" OUTPUT "EXIT STATUS" LIMITS EXAMPLES; do
  grep -Eq "^\.SH \"?$section\"?\$" "$PAGE" || fail "section heading .SH $section missing"
done

# Every option gets its own tagged paragraph in OPTIONS.
options=$(awk '/^\.SH OPTIONS/ { inside = 1; next } /^\.SH / { inside = 0 }
               inside && prev == ".TP" { print $2 } { prev = $0 }' "$PAGE")
for option in c p cnz Ar Ae Az Ao x @ csv json tokens max order skip shuffle seed threads \
    column header sep missing ordinal delay bins binning params keep h; do
  printf '%s\n' "$options" | grep -qx "\\\\-$option" || fail "option -$option is not described under OPTIONS"
done

if [ "$failures" -ne 0 ]; then
  echo "manpage_test: $failures check(s) failed" >&2
  exit 1
fi
echo "manpage_test: doc/mirvo.1 is clean"
