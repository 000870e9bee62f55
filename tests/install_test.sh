#!/usr/bin/env bash
# Installs the build into a scratch prefix, then runs the installed program
# on an example and renders the installed manual page; given the Python of a
# build with the module, imports the installed package too.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [PYTHON]
set -euo pipefail
build=$1
src=$2
python=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -x "$prefix/bin/mirvo" ]] || { echo "FAIL: bin/mirvo not installed"; exit 1; }
page="$prefix/share/man/man1/mirvo.1"
[[ -f "$page" ]] || { echo "FAIL: share/man/man1/mirvo.1 not installed"; exit 1; }

out=$("$prefix/bin/mirvo" "$src/examples/sample.txt")
grep -q '^   4    0         -         -     0.000     0      5     0.000     1.609$' <<<"$out" ||
  { echo "FAIL: installed mirvo did not print the sample's final row for C = 4"; exit 1; }

# The page itself may well say "warning"; groff's diagnostics go to stderr.
rendered=$(groff -man -Tutf8 -P-cbou -ww "$page" 2>"$prefix/groff.err")
grep -q 'NAME' <<<"$rendered" || { echo "FAIL: manual page did not render"; exit 1; }
[[ ! -s "$prefix/groff.err" ]] || { echo "FAIL: groff warnings:"; head -5 "$prefix/groff.err"; exit 1; }

if [[ -n "$python" ]]; then
  init=$(find "$prefix" -path '*-packages/mirvo/__init__.py' | head -1)
  [[ -n "$init" ]] || { echo "FAIL: the Python package mirvo was not installed"; exit 1; }
  # A scratch prefix is on no Python's path: it is named, and nothing of the
  # build may be imported instead.
  site=$(dirname "$(dirname "$init")")
  (cd "$prefix" && PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, mirvo
assert mirvo.__file__.startswith(sys.argv[1]), mirvo.__file__
assert abs(mirvo.analyze("ABAABBAB").final[3].Hs - __import__("math").log(5)) < 1e-15
' "$prefix") || { echo "FAIL: the installed package mirvo does not import or run"; exit 1; }
fi
echo "install: ok"
